// The region renderer over a UHD frame, per format, at "Normal" quality, on
// the scene of BenchScene.h.
// A summary at the end gives ns per frame pixel and, from the same run, the
// ratios against a plain frame copy, against the plain reference renderer and
// of 1024 against 4 vertices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "FastestRun.h"
#include "OpenCvPipeline.h"
#include "PixelLoopCounts.h"
#include "ReferenceRenderer.h"
#include "render/RegionRenderer.h"
#include "render/RegionRendererPaths.h"
#include "render/RenderChoices.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

constexpr A_long kWidth = 3840;
constexpr A_long kHeight = 2160;
constexpr double kFramePixels = double(kWidth) * kHeight;
// The reference costs a pass over every vertex per pixel: it runs on a
// centred crop of the same scene and is normalised per crop pixel.
constexpr A_long kCropWidth = 480;
constexpr A_long kCropHeight = 270;

// The pixel loops, forced one at a time; argument 1 of BM_Render indexes this.
struct NamedPath {
    PixelPath path;
    const char* name;
};
constexpr NamedPath kPaths[] = {{PixelPath::Portable, "portable"},
                                {PixelPath::Avx2, "AVX2"},
                                {PixelPath::Avx512, "AVX-512"},
                                {PixelPath::Neon, "NEON"}};
constexpr int kPathCount = int(std::size(kPaths));

// The scene on the UHD frame.
template <typename Pixel>
struct Frame : bench::Frame<Pixel> {
    Frame() : bench::Frame<Pixel>(kWidth, kHeight) {}
    explicit Frame(Pixel fill) : bench::Frame<Pixel>(kWidth, kHeight, fill) {}
    // The centred crop, as a frame of its own sharing the pixels.
    PF_LayerDef Crop() const {
        PF_LayerDef c = this->def;
        const A_long x0 = (kWidth - kCropWidth) / 2, y0 = (kHeight - kCropHeight) / 2;
        c.data = reinterpret_cast<PF_PixelPtr>(this->pixels.get() + std::size_t(y0) * kWidth + x0);
        c.width = kCropWidth;
        c.height = kCropHeight;
        return c;
    }
};

Polygon Outline(int vertices, double shiftX = 0, double shiftY = 0) {
    return bench::SceneOutline(vertices, kWidth, kHeight, shiftX, shiftY);
}

RegionSettings Scene(double shiftX = 0, double shiftY = 0) {
    return bench::SceneSettings(kWidth, kHeight, shiftX, shiftY);
}

template <typename Pixel>
Frame<Pixel>& Source() {
    static Frame<Pixel> f;
    return f;
}
// The same picture, opaque.
template <typename Pixel>
Frame<Pixel>& OpaqueSource() {
    static Frame<Pixel>* f = [] {
        auto* frame = new Frame<Pixel>();
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
            frame->pixels[i].alpha = Frame<Pixel>::Make(1, 0, 0, 0).alpha;
        }
        return frame;
    }();
    return *f;
}

// The frame drawn into, the same picture as the source. Every benchmark starts
// from that picture: what one benchmark leaves behind (tiny float values, say)
// would otherwise change the cost of the next.
template <typename Pixel>
Frame<Pixel>& Destination() {
    static Frame<Pixel> f;
    std::copy_n(Source<Pixel>().pixels.get(), std::size_t(kWidth) * kHeight, f.pixels.get());
    return f;
}

template <typename Pixel>
void BM_Render(benchmark::State& state) {
    const Polygon outline = Outline(int(state.range(0)));
    const RegionSettings s = Scene();
    const PixelPath path = kPaths[state.range(1)].path;
    const int quality = int(state.range(2));
    Frame<Pixel>& src = Source<Pixel>();
    Frame<Pixel>& dst = Destination<Pixel>();
    for (auto _ : state) {
        RenderRegionWithPolygonOn<Pixel, typename PixelTraits<Pixel>::Channel>(
            path, src.def, 1, quality, s, outline, dst.def);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

// A move by whole pixels at scale 1 without a turn, 4-vertex outline, over
// an opaque picture. Arguments: opacity in percent, the quality.
template <typename Pixel>
void BM_WholePixel(benchmark::State& state) {
    const Polygon outline = Outline(4);
    RegionSettings s = Scene();
    s.positionX = 10;
    s.positionY = 6;
    s.scaleX = s.scaleY = 1;
    s.rotation = 0;
    s.opacity = double(state.range(0)) / 100;
    const int quality = int(state.range(1));
    Frame<Pixel>& src = OpaqueSource<Pixel>();
    Frame<Pixel>& dst = Destination<Pixel>();
    for (auto _ : state) {
        RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(src.def, 1, quality, s,
                                                                             outline, dst.def);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

// Frames rendered at once on several threads, as a host renders frames
// concurrently: each thread draws the scene into a frame of its own. Real
// time per frame and thread; two threads keeping pace with one have doubled
// the throughput.
template <typename Pixel>
void BM_Concurrent(benchmark::State& state) {
    static Frame<Pixel>* frames[2];
    const Polygon outline = Outline(4);
    const RegionSettings s = Scene();
    const int index = state.thread_index();
    if (frames[index] == nullptr)
        frames[index] = new Frame<Pixel>(Frame<Pixel>::Make(0.7, 0.2, 0.4, 0.6));
    Frame<Pixel>& src = Source<Pixel>();
    for (auto _ : state) {
        RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(
            src.def, kOverOriginal, kNormalQuality, s, outline, frames[index]->def);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

// The same scene through the OpenCV pipeline a user would write instead.
template <typename Pixel>
void BM_OpenCv(benchmark::State& state) {
    const Polygon outline = Outline(int(state.range(0)));
    const RegionSettings s = Scene();
    Frame<Pixel>& src = Source<Pixel>();
    Frame<Pixel>& dst = Destination<Pixel>();
    bench::OpenCvPipeline pipeline;
    // One frame first, untimed: the pipeline's buffers are made and touched.
    pipeline.Render<Pixel>(src.def, s, outline, dst.def);
    for (auto _ : state) {
        pipeline.Render<Pixel>(src.def, s, outline, dst.def);
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

// Fast and reference renderers on the same crop: the scene moved so that the
// crop shows the frame's centre.
template <typename Pixel>
void BM_RenderCrop(benchmark::State& state) {
    const double sx = -(kWidth - kCropWidth) / 2, sy = -(kHeight - kCropHeight) / 2;
    const Polygon outline = Outline(int(state.range(0)), sx, sy);
    const RegionSettings s = Scene(sx, sy);
    const PF_LayerDef src = Source<Pixel>().Crop();
    const PF_LayerDef dst = Destination<Pixel>().Crop();
    const bool plain = state.range(1) != 0;
    for (auto _ : state) {
        if (plain) {
            reference::Render<Pixel>(src, 2, s, outline.data(), outline.size(), dst);
        } else {
            PF_LayerDef d = dst;
            RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(src, 1, 2, s,
                                                                                 outline, d);
        }
        benchmark::ClobberMemory();
    }
    state.counters["px"] = double(kCropWidth) * kCropHeight;
}

template <typename Pixel>
void BM_FrameCopy(benchmark::State& state) {
    Frame<Pixel>& src = Source<Pixel>();
    Frame<Pixel>& dst = Destination<Pixel>();
    for (auto _ : state) {
        std::memcpy(dst.pixels.get(), src.pixels.get(), sizeof(Pixel) * std::size_t(kFramePixels));
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

benchmark::internal::Benchmark* Repeated(benchmark::internal::Benchmark* b) {
    return ::bench::FastestOfFive(b);
}

template <typename Pixel>
void RegisterFormat(const std::string& format) {
    auto* render =
        benchmark::RegisterBenchmark(("BM_Render<" + format + ">").c_str(), BM_Render<Pixel>);
    // Arguments: vertices, the pixel loop (an index into kPaths; loops the
    // processor does not run are left out) and the quality (1 Draft, 2 Normal).
    for (int path = 0; path < kPathCount; ++path) {
        if (!PixelPathAvailable(kPaths[path].path)) continue;
        render->Args({4, path, 2})->Args({1024, path, 2})->Args({4, path, 1});
    }
    Repeated(render);
    Repeated(benchmark::RegisterBenchmark(("BM_WholePixel<" + format + ">").c_str(),
                                          BM_WholePixel<Pixel>)
                 ->Args({100, 2})
                 ->Args({80, 2})
                 ->Args({100, 1}));
    Repeated(benchmark::RegisterBenchmark(("BM_Concurrent<" + format + ">").c_str(),
                                          BM_Concurrent<Pixel>)
                 ->Threads(1)
                 ->Threads(2)
                 ->UseRealTime());
    Repeated(benchmark::RegisterBenchmark(("BM_OpenCv<" + format + ">").c_str(), BM_OpenCv<Pixel>)
                 ->Arg(4)
                 ->Arg(1024));
    // Arguments: vertices, and 1 for the reference renderer.
    Repeated(benchmark::RegisterBenchmark(("BM_RenderCrop<" + format + ">").c_str(),
                                          BM_RenderCrop<Pixel>)
                 ->Args({4, 0})
                 ->Args({1024, 0})
                 ->Args({4, 1})
                 ->Args({1024, 1}));
    Repeated(benchmark::RegisterBenchmark(("BM_FrameCopy<" + format + ">").c_str(),
                                          BM_FrameCopy<Pixel>));
}

// Keeps the fastest repetition's CPU time per pixel of every benchmark.
class SummaryReporter : public ::bench::FastestRunReporter {
  public:
    std::map<std::string, double> nsPerPixel;
    std::map<std::string, double> realNs;

  protected:
    void Keep(const Run& run) override {
        const auto px = run.counters.find("px");
        if (px == run.counters.end()) return;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (!run.run_name.threads.empty()) {
            // Real time per frame pixel: the wall time over the frames of all threads.
            name += "/" + run.run_name.time_type + "/" + run.run_name.threads;
            realNs[name] = RealSeconds(run) * 1e9 / kFramePixels;
            return;
        }
        nsPerPixel[name] = CpuSeconds(run) * 1e9 / px->second.value;
    }
};

// Share of the frame's pixels that each outline draws: a render of an opaque
// picture over a transparent frame, counted.
double Coverage(int vertices) {
    Frame<PF_Pixel> src(PF_Pixel{255, 9, 9, 9}), dst(PF_Pixel{});
    RegionSettings s = Scene();
    s.opacity = 1.0;
    RenderRegionWithPolygon<PF_Pixel, A_u_char>(src.def, 1, 2, s, Outline(vertices), dst.def);
    const auto drawn = std::count_if(dst.pixels.get(), dst.pixels.get() + std::size_t(kFramePixels),
                                     [](const PF_Pixel& p) { return p.alpha != 0; });
    return double(drawn) / kFramePixels;
}

// The listing of bench/pixel-loop-counts.sh, by format: instructions per
// pixel drawn on x86-64 (callgrind) and arm64 (traced under qemu), and the
// arm64 cycles llvm-mca estimates for an Apple M1.
void PrintLoopCounts() {
    std::map<std::string, std::map<std::string, std::pair<double, double>>> counts;
    std::string size = "?", hash;
    std::istringstream listing(bench::kPixelLoopCounts);
    for (std::string line; std::getline(listing, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (first == "#") {
            if (const auto at = line.find(" at "); second == "Pixel" && at != std::string::npos) {
                size = line.substr(at + 4, line.find_first_of(".", at) - at - 4);
            }
            if (const auto at = line.find("sources "); at != std::string::npos) {
                hash = line.substr(at + 8);
            }
            continue;
        }
        double instructions = NAN, cycles = NAN;
        words >> instructions >> cycles;
        counts[first][second + " " + third] = {instructions, cycles};
    }
    std::printf(
        "\nPixel loops per pixel drawn, from bench/pixel-loop-counts.txt (the 4-vertex scene at "
        "%s;\n%s):\n",
        size.c_str(),
        hash == bench::kPixelLoopSources
            ? "counted from the loops' sources as they are"
            : "counted from other sources than these: run bench/pixel-loop-counts.sh again");
    std::printf(
        "  instructions on x86-64 (callgrind; AVX-512 uncounted, valgrind runs none of it),\n"
        "  and on arm64 with the cycles llvm-mca estimates for an Apple M1 (clang 16, traced "
        "under qemu):\n");
    const auto at = [&counts](const std::string& format, const std::string& loop) {
        const auto f = counts.find(format);
        if (f == counts.end()) return std::pair<double, double>{NAN, NAN};
        const auto l = f->second.find(loop);
        return l == f->second.end() ? std::pair<double, double>{NAN, NAN} : l->second;
    };
    for (const auto& [format, name] : {std::pair<std::string, const char*>{"8", "PF_Pixel"},
                                       {"16", "PF_Pixel16"},
                                       {"float", "PF_PixelFloat"}}) {
        const auto portable = at(format, "portable arm64"), neon = at(format, "neon arm64");
        std::printf(
            "  %-14s x86-64 portable %.1f, AVX2 %.1f; arm64 portable %.1f (%.1f cycles), NEON "
            "%.1f (%.1f cycles, %.2f of portable)\n",
            name, at(format, "portable x86-64").first, at(format, "avx2 x86-64").first,
            portable.first, portable.second, neon.first, neon.second,
            neon.second / portable.second);
    }
}

void PrintSummary(const std::map<std::string, double>& ns,
                  const std::map<std::string, double>& realNs) {
    const auto get = [&ns](const std::string& name) {
        const auto it = ns.find(name);
        return it == ns.end() ? NAN : it->second;
    };
    const double cover4 = Coverage(4), cover1024 = Coverage(1024);
    std::printf("\nRegion renderer, UHD %dx%d, Normal quality, one thread.\n", kWidth, kHeight);
    std::printf(
        "Figures are CPU time per frame pixel, the fastest of five repetitions, all\n"
        "measured in this run.\n");
    std::printf("The outlines draw %.1f%% (4 vertices) and %.1f%% (1024) of the frame's pixels.\n",
                100 * cover4, 100 * cover1024);
    std::printf("Pixel loops this processor runs:");
    for (const NamedPath& p : kPaths) {
        if (PixelPathAvailable(p.path)) std::printf(" %s", p.name);
    }
    std::printf(" (the last is the one in use).\n");
    std::printf(
        "Reference: the plain per-pixel renderer of the tests, on a centred %dx%d crop,\n"
        "against the fast renderer on the same crop, per crop pixel.\n\n",
        kCropWidth, kCropHeight);
    for (const char* format : {"PF_Pixel", "PF_Pixel16", "PF_PixelFloat"}) {
        const std::string f = format;
        // The loop in use: the widest this processor runs.
        int best = 0;
        for (int path = 0; path < kPathCount; ++path) {
            if (PixelPathAvailable(kPaths[path].path)) best = path;
        }
        const auto render = [&](int vertices, int path, int quality = 2) {
            return get("BM_Render<" + f + ">/" + std::to_string(vertices) + "/" +
                       std::to_string(path) + "/" + std::to_string(quality));
        };
        const double cv4 = get("BM_OpenCv<" + f + ">/4");
        const double cv1024 = get("BM_OpenCv<" + f + ">/1024");
        const double r4 = render(4, best);
        const double r1024 = render(1024, best);
        const double copy = get("BM_FrameCopy<" + f + ">");
        const double crop4 = get("BM_RenderCrop<" + f + ">/4/0");
        const double crop1024 = get("BM_RenderCrop<" + f + ">/1024/0");
        const double ref4 = get("BM_RenderCrop<" + f + ">/4/1");
        const double ref1024 = get("BM_RenderCrop<" + f + ">/1024/1");
        std::printf("%s\n", format);
        std::printf(
            "  ns per frame pixel:   4 vertices %.2f, 1024 vertices %.2f (%s); frame copy %.2f\n",
            r4, r1024, kPaths[best].name, copy);
        for (int path = 0; path < best; ++path) {
            if (!PixelPathAvailable(kPaths[path].path)) continue;
            std::printf("  %-9s loop:        %.2f, %.2f: %.1fx, %.1fx slower\n", kPaths[path].name,
                        render(4, path), render(1024, path), render(4, path) / r4,
                        render(1024, path) / r1024);
        }
        std::printf("  OpenCV pipeline:      %.2f, %.2f: the renderer is %.1fx, %.1fx faster\n",
                    cv4, cv1024, cv4 / r4, cv1024 / r1024);
        // Each loop as a processor that has only it would run it (forced, as
        // CORVANE_PIXEL_LOOP does).
        std::printf("  each loop vs OpenCV:  ");
        for (int path = best; path >= 0; --path) {
            if (!PixelPathAvailable(kPaths[path].path)) continue;
            std::printf("%s%s %.2fx, %.2fx", path == best ? "" : "; ", kPaths[path].name,
                        cv4 / render(4, path), cv1024 / render(1024, path));
        }
        std::printf(" faster (4, 1024 vertices)\n");
        const double one = realNs.count("BM_Concurrent<" + f + ">/real_time/threads:1")
                               ? realNs.at("BM_Concurrent<" + f + ">/real_time/threads:1")
                               : NAN;
        const double two = realNs.count("BM_Concurrent<" + f + ">/real_time/threads:2")
                               ? realNs.at("BM_Concurrent<" + f + ">/real_time/threads:2")
                               : NAN;
        std::printf(
            "  two frames at once:   %.2fx the throughput of one (real time per frame pixel %.2f, "
            "%.2f)\n",
            one / two, one, two);
        std::printf("  Draft, 4 vertices:    %.2f (%s)", render(4, best, 1), kPaths[best].name);
        for (int path = 0; path < best; ++path) {
            if (!PixelPathAvailable(kPaths[path].path)) continue;
            std::printf(", %s %.2f", kPaths[path].name, render(4, path, 1));
        }
        std::printf("\n");
        std::printf("  1024 / 4 vertices:    %.3f per frame pixel, %.3f per drawn pixel\n",
                    r1024 / r4, (r1024 / cover1024) / (r4 / cover4));
        std::printf("  against a frame copy: %.1fx (4 vertices), %.1fx (1024)\n", r4 / copy,
                    r1024 / copy);
        const auto whole = [&](int opacity, int quality) {
            return get("BM_WholePixel<" + f + ">/" + std::to_string(opacity) + "/" +
                       std::to_string(quality));
        };
        std::printf(
            "  whole-pixel move:     %.2f (%.1fx a frame copy) at full opacity, %.2f (%.1fx) at "
            "80%%, Draft %.2f (%.1fx)\n",
            whole(100, 2), whole(100, 2) / copy, whole(80, 2), whole(80, 2) / copy, whole(100, 1),
            whole(100, 1) / copy);
        std::printf("  reference / fast:     %.1fx (4 vertices), %.1fx (1024)\n", ref4 / crop4,
                    ref1024 / crop1024);
    }
    PrintLoopCounts();
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    corvane::RegisterFormat<PF_Pixel>("PF_Pixel");
    corvane::RegisterFormat<PF_Pixel16>("PF_Pixel16");
    corvane::RegisterFormat<PF_PixelFloat>("PF_PixelFloat");
    corvane::SummaryReporter reporter;
    return bench::RunThenSummarise(
        argc, argv, reporter, [&] { corvane::PrintSummary(reporter.nsPerPixel, reporter.realNs); });
}
