// Whole frames as the host asks for them: the built module loaded by hostsim,
// a UHD layer with eight regions, each lifted from an eighth of the frame
// (vertical strips), turned 5 degrees, scaled 110%, moved (10.3, 5.7) and
// drawn at 80% over the original, on the smart render path, in each format.
// The summary gives ns per frame pixel and the ratio to a frame copy, both
// from this run, and the throughput of two frames rendered at once on two
// threads (the module starts no threads of its own; the host renders
// frames concurrently) against one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FastestRun.h"
#include "hostsim/hostsim.h"
#include "params/RegionParamMap.h"
#include "render/RenderChoices.h"

namespace {

using hostsim::Depth;
using hostsim::Frame;
using hostsim::Host;
using hostsim::ParamValue;

constexpr A_long kWidth = 3840;
constexpr A_long kHeight = 2160;
constexpr double kFramePixels = double(kWidth) * kHeight;
constexpr Depth kDepths[] = {Depth::k8, Depth::k16, Depth::kFloat};
const char* const kDepthNames[] = {"8-bit", "16-bit", "float"};

void Check(const hostsim::CommandResult& r, const char* what) {
    if (r.err != PF_Err_NONE || !r.balanced) {
        throw std::runtime_error(std::string(what) + " failed: " + r.Message() + " " + r.ledger);
    }
}

// One host per format, set up once and shared by the threads.
Host& SceneHost(int depthIndex) {
    static std::unique_ptr<Host> hosts[3];
    std::unique_ptr<Host>& host = hosts[depthIndex];
    if (host) return *host;
    hostsim::HostOptions options;
    options.keepLog = false;
    host = std::make_unique<Host>(options);
    host->Load();
    Check(host->GlobalSetup(), "global setup");
    Check(host->ParamsSetup(), "parameters setup");
    Frame layer(kWidth, kHeight, kDepths[depthIndex]);
    layer.FillPattern(7);
    host->SetLayer(layer);
    host->SetValue(corvane::kCompositeModeParam, ParamValue::Popup(corvane::kOverOriginal));
    host->SetValue(corvane::kQualityParam, ParamValue::Popup(corvane::kNormalQuality));
    const A_long strip = kWidth / corvane::kNumRegions;
    for (int r = 0; r < corvane::kNumRegions; ++r) {
        const double left = double(r) * strip, right = left + strip;
        const PF_PathID mask = host->AddMask(
            "strip " + std::to_string(r + 1),
            hostsim::Vertices({{left, 0}, {right, 0}, {right, kHeight}, {left, kHeight}}));
        const corvane::RegionParamMap& m = corvane::kAllRegionMaps.at(std::size_t(r));
        host->SetValue(m.enableParam, ParamValue::Checkbox(1));
        host->SetValue(m.maskParam, ParamValue::Path(mask));
        host->SetValue(m.positionParam, ParamValue::Point(10.3, 5.7));
        host->SetValue(m.anchorParam, ParamValue::Point((left + right) / 2, kHeight / 2.0));
        host->SetValue(m.scaleParam, ParamValue::Float(110));
        host->SetValue(m.rotationParam, ParamValue::Float(5));
        host->SetValue(m.opacityParam, ParamValue::Float(80));
    }
    return *host;
}

// Smart pre-render and render of frame 0 into a UHD output; real time per
// frame and thread.
void BM_SmartFrame(benchmark::State& state) {
    const int depth = int(state.range(0));
    static std::map<std::pair<int, int>, std::unique_ptr<Frame>> outputs;
    static std::mutex outputsMutex;
    Frame* out;
    {
        std::lock_guard<std::mutex> lock(outputsMutex);
        auto& slot = outputs[{depth, state.thread_index()}];
        if (!slot) slot = std::make_unique<Frame>(kWidth, kHeight, kDepths[depth]);
        out = slot.get();
    }
    Host& host = SceneHost(depth);
    for (auto _ : state) {
        const hostsim::SmartPairResult r = host.SmartRenderPair(0, *out);
        if (r.pre.err != PF_Err_NONE || !r.rendered || r.render.err != PF_Err_NONE) {
            state.SkipWithError("smart render failed");
            break;
        }
    }
    state.counters["px"] = kFramePixels;
}

void BM_FrameCopy(benchmark::State& state) {
    const Frame& layer = SceneHost(int(state.range(0))).Layer();
    Frame out(kWidth, kHeight, layer.depth());
    for (auto _ : state) {
        out = layer;
        benchmark::ClobberMemory();
    }
    state.counters["px"] = kFramePixels;
}

// Real and CPU time per frame pixel of each benchmark's fastest repetition.
class SummaryReporter : public bench::FastestRunReporter {
  public:
    std::map<std::string, double> realNs;
    std::map<std::string, double> cpuNs;

  protected:
    void Keep(const Run& run) override {
        std::string name = run.run_name.function_name + "/" + run.run_name.args;
        if (!run.run_name.threads.empty()) name += "/" + run.run_name.threads;
        realNs[name] = RealSeconds(run) * 1e9 / kFramePixels;
        cpuNs[name] = CpuSeconds(run) * 1e9 / kFramePixels;
    }
};

void PrintSummary(const std::map<std::string, double>& real,
                  const std::map<std::string, double>& cpu) {
    const auto get = [](const std::map<std::string, double>& ns, const std::string& name) {
        const auto it = ns.find(name);
        return it == ns.end() ? NAN : it->second;
    };
    std::printf(
        "\nWhole frames through hostsim: UHD %dx%d, eight regions of an eighth of the frame each,\n"
        "smart render, Normal quality, the fastest of five repetitions, all measured in this run.\n"
        "One frame: CPU time per frame pixel. Two frames at once: real time per frame pixel over\n"
        "the frames of both threads (Google Benchmark divides the run's wall time by the\n"
        "iterations of all threads), against one thread; a busy machine shows here.\n",
        kWidth, kHeight);
    for (int d = 0; d < 3; ++d) {
        const std::string arg = std::to_string(d);
        const double one = get(cpu, "BM_SmartFrame/" + arg + "/threads:1");
        const double copy = get(cpu, "BM_FrameCopy/" + arg);
        const double realOne = get(real, "BM_SmartFrame/" + arg + "/threads:1");
        const double realTwo = get(real, "BM_SmartFrame/" + arg + "/threads:2");
        std::printf(
            "  %-6s  %.2f ns per frame pixel, %.1fx a frame copy (%.2f); two frames at once: "
            "%.2fx the throughput of one\n",
            kDepthNames[d], one, one / copy, copy, realOne / realTwo);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::FastestOfFive(benchmark::RegisterBenchmark("BM_SmartFrame", BM_SmartFrame)
                             ->DenseRange(0, 2)
                             ->Threads(1)
                             ->Threads(2)
                             ->UseRealTime());
    bench::FastestOfFive(benchmark::RegisterBenchmark("BM_FrameCopy", BM_FrameCopy)
                             ->DenseRange(0, 2)
                             ->UseRealTime());
    SummaryReporter reporter;
    return bench::RunThenSummarise(argc, argv, reporter,
                                   [&] { PrintSummary(reporter.realNs, reporter.cpuNs); });
}
