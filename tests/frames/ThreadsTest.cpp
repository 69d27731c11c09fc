// Several frames rendered at once through both paths give the pixels they
// give one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FrameScene.h"

namespace frames {
namespace {

constexpr A_long kW = 64, kH = 40;
constexpr int kFrames = 6;

// Animates Region 1's mask, rotation and position together, so frames differ in outline as well as
// placement. Region 7 stays still beside it.
void BuildAnimatedScene(Host& host, Depth depth) {
    Frame layer(kW, kH, depth);
    layer.FillPattern(99);
    host.SetLayer(layer);
    SetModes(host, 2, 2);
    const PF_PathID star = host.AddMask("star", Star(1024, 30, 20, 18, 7));
    host.SetMaskKeyframe(star, host.FrameTime(0), Star(1024, 30, 20, 18, 7));
    // The last key sits one frame past the last one rendered, which keeps all kFrames frames
    // inside the animation. Rotation covers 75 degrees in 6 frames, so frame 2 is at -30 + 25 =
    // -5.
    host.SetMaskKeyframe(star, host.FrameTime(kFrames), Star(1024, 34, 18, 14, 9, 0.3));
    SetRegion(host, {.region = 1, .mask = star, .anchorX = 30, .anchorY = 20, .opacity = 70});
    const auto& m = MapOf(1);
    host.SetKeyframe(m.rotationParam, host.FrameTime(0), ParamValue::Float(-30));
    host.SetKeyframe(m.rotationParam, host.FrameTime(kFrames), ParamValue::Float(45));
    host.SetKeyframe(m.positionParam, host.FrameTime(0), ParamValue::Point(-5, 2));
    host.SetKeyframe(m.positionParam, host.FrameTime(kFrames), ParamValue::Point(9.5, -3.25));
    SetRegion(host,
              {.region = 7, .mask = host.AddMask("rect", Rect(40, 5, 60, 30)), .positionX = -20});
}

TEST(ThreadsTest, ConcurrentFramesMatchSequentialOnes) {
    for (Depth depth : kAllDepths) {
        SCOPED_TRACE(DepthName(depth));
        hostsim::HostOptions options;
        options.keepLog = false;
        auto host = MakeHost(options);
        BuildAnimatedScene(*host, depth);
        // Sequential and threaded renders start from this same content, so pixels a render leaves
        // alone still compare equal.
        const Frame before = StaleOutput(kW, kH, depth);

        // One job per frame and path, done one after the other first.
        std::vector<Frame> expected;
        // Frames are the outer loop and paths the inner one, so job 5 is frame 2 on the second
        // path. The threaded part undoes this with job / 2 and job % 2 and needs the same order.
        for (int f = 0; f < kFrames; ++f)
            for (Path p : kBothPaths)
                expected.push_back(RenderOn(*host, p, host->FrameTime(f), before));
        EXPECT_FALSE(expected[0].SamePixels(expected[2]));  // the frames differ

        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            std::vector<Frame> outputs(expected.size(), before);
            // Starts at -1 so that a job nobody ran can't pass for PF_Err_NONE.
            std::vector<PF_Err> errors(expected.size(), -1);
            std::atomic<size_t> next{0};
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&] {
                    // fetch_add gives each index to one thread, so every output and error slot has
                    // a single writer and needs no lock. A thread stops when its index reaches the
                    // job count.
                    for (size_t job; (job = next.fetch_add(1)) < outputs.size();) {
                        const A_long time = host->FrameTime(static_cast<int>(job / 2));
                        if (job % 2 == 0) {
                            errors[job] = host->Render(time, outputs[job]).err;
                        } else {
                            const auto pair = host->SmartRenderPair(time, outputs[job]);
                            // The pre-render's error comes first, since the render's result means
                            // little after a failed pre-render.
                            errors[job] =
                                pair.pre.err != PF_Err_NONE ? pair.pre.err : pair.render.err;
                        }
                    }
                });
            }
            // All threads must have finished before the slots are read, and the checks then run on
            // the test's own thread.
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

}  // namespace
}  // namespace frames
