// Several frames rendered at once through both paths give the pixels they
// give one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "FrameScene.h"

namespace frames {
namespace {

constexpr A_long kW = 64, kH = 40;
// The last keyframes lie at this frame while rendering stops one short of it, so the rendered
// frames start at the first key and then fall between the two.
constexpr int kFrames = 6;

// The scene is drawn for a kW x kH layer and scaled to the layer's size.
void BuildAnimatedScene(Host& host, Depth depth, A_long w = kW, A_long h = kH) {
    // Radii use the smaller of the two factors, so the star stays round when the sides shrink
    // unevenly: for 33 x 17, sx is about 0.52 and sy 0.425, and sr is 0.425.
    const double sx = double(w) / kW, sy = double(h) / kH, sr = std::min(sx, sy);
    Frame layer(w, h, depth);
    // Gives each size its own pattern seed: 99 at full size, 7 * 31 + 5 = 222 for 7 x 5.
    layer.FillPattern(w == kW && h == kH ? 99 : static_cast<std::uint32_t>(w * 31 + h));
    host.SetLayer(layer);
    SetModes(host, 2, 2);
    const PF_PathID star = host.AddMask("star", Star(1024, 30 * sx, 20 * sy, 18 * sr, 7 * sr));
    host.SetMaskKeyframe(star, host.FrameTime(0), Star(1024, 30 * sx, 20 * sy, 18 * sr, 7 * sr));
    host.SetMaskKeyframe(star, host.FrameTime(kFrames),
                         Star(1024, 34 * sx, 18 * sy, 14 * sr, 9 * sr, 0.3));
    SetRegion(host,
              {.region = 1, .mask = star, .anchorX = 30 * sx, .anchorY = 20 * sy, .opacity = 70});
    const auto& m = MapOf(1);
    host.SetKeyframe(m.rotationParam, host.FrameTime(0), ParamValue::Float(-30));
    host.SetKeyframe(m.rotationParam, host.FrameTime(kFrames), ParamValue::Float(45));
    host.SetKeyframe(m.positionParam, host.FrameTime(0), ParamValue::Point(-5 * sx, 2 * sy));
    host.SetKeyframe(m.positionParam, host.FrameTime(kFrames),
                     ParamValue::Point(9.5 * sx, -3.25 * sy));
    SetRegion(host, {.region = 7,
                     .mask = host.AddMask("rect", Rect(40 * sx, 5 * sy, 60 * sx, 30 * sy)),
                     .positionX = -20 * sx});
}

// Renders every frame on both paths one after the other, then again from a pool of 2 and of 4
// threads that share one host. The threads only store pixels and error codes; the comparisons wait
// until they have been joined.
TEST(ThreadsTest, ConcurrentFramesMatchSequentialOnes) {
    for (Depth depth : kAllDepths) {
        SCOPED_TRACE(DepthName(depth));
        hostsim::HostOptions options;
        options.keepLog = false;
        auto host = MakeHost(options);
        BuildAnimatedScene(*host, depth);
        const Frame before = StaleOutput(kW, kH, depth);

        // One job per frame and path, done one after the other first.
        std::vector<Frame> expected;
        // The order fixes the job numbers used below: job / 2 is the frame, and even jobs are
        // legacy. That needs kBothPaths to list the legacy path first.
        for (int f = 0; f < kFrames; ++f)
            for (Path p : kBothPaths)
                expected.push_back(RenderOn(*host, p, host->FrameTime(f), before));
        // Entries 0 and 2 are frames 0 and 1 on the same path. If they were equal, mixed-up frames
        // would go unnoticed.
        EXPECT_FALSE(expected[0].SamePixels(expected[2]));  // the frames differ

        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            // Sized before the threads start, so no element moves and each job writes only to its
            // own.
            std::vector<Frame> outputs(expected.size(), before);
            // Starts at -1, so a job that was never run fails the check for PF_Err_NONE.
            std::vector<PF_Err> errors(expected.size(), -1);
            std::atomic<size_t> next{0};
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&] {
                    // fetch_add hands every index to one thread only; a thread stops when it draws
                    // an index past the end.
                    for (size_t job; (job = next.fetch_add(1)) < outputs.size();) {
                        const A_long time = host->FrameTime(static_cast<int>(job / 2));
                        if (job % 2 == 0) {
                            errors[job] = host->Render(time, outputs[job]).err;
                        } else {
                            const auto pair = host->SmartRenderPair(time, outputs[job]);
                            // A failed pre-render takes precedence, so the cause is reported and
                            // not its effect on the render.
                            errors[job] =
                                pair.pre.err != PF_Err_NONE ? pair.pre.err : pair.render.err;
                        }
                    }
                });
            }
            for (auto& t : pool) t.join();
            for (size_t job = 0; job < outputs.size(); ++job) {
                SCOPED_TRACE(job);
                EXPECT_EQ(errors[job], PF_Err_NONE);
                EXPECT_TRUE(SamePixels(outputs[job], expected[job]));
            }
        }
        EXPECT_TRUE(host->LedgerBalanced()) << host->LedgerReport();
    }
}

// Many short renders at once, of frames of different sizes and depths on
// both paths, interleaved in a shuffled order: every one gives the pixels it
// gives alone. The order comes from a printed seed, replayed with
// CORVANE_THREADS_SEED.
TEST(ThreadsTest, ManyShortRendersOfMixedFrames) {
    const char* env = std::getenv("CORVANE_THREADS_SEED");
    // Base 0 accepts decimal as well as 0x-prefixed hexadecimal.
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 0)) : 0x7e4d5u;
    std::printf("CORVANE_THREADS_SEED=%u\n", seed);
    SCOPED_TRACE("CORVANE_THREADS_SEED=" + std::to_string(seed));

    struct Size {
        A_long w, h;
    };
    // The sizes also vary the layout: 7 x 5 has padded, bottom-up rows, 33 x 17 unpadded,
    // bottom-up ones, and 64 x 40 padded, top-down ones.
    constexpr Size kSizes[] = {{7, 5}, {33, 17}, {kW, kH}};
    constexpr int kStressFrames = 3;
    constexpr int kRounds = 12;
    struct Job {
        Host* host;
        Path path;
        A_long time;
        Frame before;
        Frame expected;
    };
    // Jobs keep raw pointers to the hosts. Owning them through unique_ptr keeps those addresses
    // valid while this vector grows, and the hosts must outlive the threads.
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<Job> jobs;
    for (const Size size : kSizes) {
        for (Depth depth : kAllDepths) {
            hostsim::HostOptions options;
            options.keepLog = false;
            hosts.push_back(MakeHost(options));
            Host& host = *hosts.back();
            BuildAnimatedScene(host, depth, size.w, size.h);
            // Odd layouts too: padded rows, bottom-up rows.
            const Frame before =
                StaleOutput(size.w, size.h, depth, size.w % 3 == 0 ? 0 : 12, size.h % 2 == 1);
            for (int f = 0; f < kStressFrames; ++f)
                for (Path p : kBothPaths) {
                    // Frames 0, 2 and 4, all before the last keyframe.
                    const A_long time = host.FrameTime(f * 2);
                    // The expected pixels are drawn here, before any thread is started.
                    jobs.push_back({&host, p, time, before, RenderOn(host, p, time, before)});
                }
        }
    }
    std::vector<size_t> order;
    // Each job appears twelve times, so the same frame may also be rendered by several threads at
    // once.
    for (int round = 0; round < kRounds; ++round)
        for (size_t j = 0; j < jobs.size(); ++j) order.push_back(j);
    std::mt19937 rng(seed);
    // Shuffled by hand because the standard fixes the output of mt19937 but not how std::shuffle
    // uses it; a seed thus replays the same order with any library.
    for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng() % k]);

    // One slot per render, written by the thread that took it; an empty string means it passed.
    std::vector<std::string> failures(order.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([&] {
            for (size_t k; (k = next.fetch_add(1)) < order.size();) {
                const Job& job = jobs[order[k]];
                // Works on a copy, since other threads may be reading the same job.
                Frame out = job.before;
                PF_Err err = PF_Err_NONE;
                if (job.path == Path::kLegacy) {
                    err = job.host->Render(job.time, out).err;
                } else {
                    const auto pair = job.host->SmartRenderPair(job.time, out);
                    err = pair.pre.err != PF_Err_NONE ? pair.pre.err : pair.render.err;
                }
                // Only the first problem is kept: an error, then differing pixels, then writes
                // into the padding.
                if (err != PF_Err_NONE) {
                    failures[k] = "error " + std::to_string(err);
                } else if (!out.SamePixels(job.expected)) {
                    failures[k] = out.FirstDifference(job.expected);
                } else if (!out.PaddingIntact()) {
                    failures[k] = "written outside the frame";
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    for (size_t k = 0; k < order.size(); ++k) {
        const Job& job = jobs[order[k]];
        // Here k is the position in the shuffled order, which the printed seed reproduces.
        EXPECT_EQ(failures[k], "")
            << "render " << k << ": " << PathName(job.path) << ", " << job.before.width() << "x"
            << job.before.height() << " " << DepthName(job.before.depth()) << " at " << job.time;
    }
    for (const auto& host : hosts) EXPECT_TRUE(host->LedgerBalanced()) << host->LedgerReport();
}

}  // namespace
}  // namespace frames
