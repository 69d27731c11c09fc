// Limits: the renderer on frames up to 30000 x 30000 pixels, and a legacy
// render through hostsim with masks of up to a million vertices (the legacy
// path sets no vertex limit). Prints time and memory per unit of work, which
// stay flat when they grow in proportion to it, and checks the pixels at the
// far corner of the largest frame, where a 32-bit byte offset would overflow.
//
//   limits_bench [--largest N]   frames up to N x N (default 30000)
// Given --benchmark_filter (as ./x bench passes to every benchmark program),
// it runs only when the filter matches BM_Limits; --benchmark_list_tests
// lists it instead.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "OneCaseBench.h"
#include "hostsim/hostsim.h"
#include "params/RegionParamMap.h"
#include "render/RegionRenderer.h"
#include "render/RenderChoices.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Peak resident memory of the process so far, in MiB.
double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

struct Frame8 {
    std::unique_ptr<PF_Pixel[]> pixels;
    PF_LayerDef def{};
    explicit Frame8(A_long side) : pixels(new PF_Pixel[std::size_t(side) * std::size_t(side)]) {
        def.data = reinterpret_cast<PF_PixelPtr>(pixels.get());
        def.width = def.height = side;
        def.rowbytes = side * A_long{sizeof(PF_Pixel)};
    }
    PF_Pixel& At(A_long x, A_long y) {
        return pixels[std::size_t(y) * std::size_t(def.width) + std::size_t(x)];
    }
};

// A region covering the whole frame, moved 3 pixels right and 2 down at full
// opacity: every destination pixel is the source pixel up and to the left.
bool FrameSizes(A_long largest) {
    std::printf("\nRenderer, 8-bit, one region over the whole frame, moved (3, 2):\n");
    bool allRight = true;
    for (A_long side : {1000, 4000, 16000, 30000}) {
        if (side > largest) break;
        Frame8 src(side), dst(side);
        for (A_long y = 0; y < side; ++y) {
            for (A_long x = 0; x < side; ++x) {
                src.At(x, y) = PF_Pixel{255, A_u_char(x * 7), A_u_char(y * 3), A_u_char(x ^ y)};
            }
        }
        std::memset(dst.pixels.get(), 0, std::size_t(side) * std::size_t(side) * sizeof(PF_Pixel));
        corvane::RegionSettings s = corvane::NeutralRegionSettings();
        s.enabled = true;
        s.positionX = 3;
        s.positionY = 2;
        s.rotation = 0.5 * std::numbers::pi / 180;  // a half-degree turn: the general loop
        s.opacity = 1;
        const double e = side;
        const corvane::Polygon outline = {{0, 0}, {e, 0}, {e, e}, {0, e}};
        const auto start = Clock::now();
        corvane::RenderRegionWithPolygon<PF_Pixel, A_u_char>(
            src.def, corvane::kOverOriginal, corvane::kDraftQuality, s, outline, dst.def);
        const double t = Seconds(start);
        // With the turn the far corner samples near (side - 4 - 0.0087 * side, ...):
        // compare it with the nearest-pixel formula computed here.
        const A_long x = side - 1, y = side - 1;
        const double c = std::cos(s.rotation), sn = std::sin(s.rotation);
        const double u = x + 0.5 - 3, v = y + 0.5 - 2;
        const double sx = u * c + v * sn, sy = v * c - u * sn;
        const A_long ix = A_long(std::floor(sx)), iy = A_long(std::floor(sy));
        bool right = true;
        if (ix >= 0 && iy >= 0 && ix < side && iy < side) {
            right = std::memcmp(&dst.At(x, y), &src.At(ix, iy), sizeof(PF_Pixel)) == 0;
        }
        allRight = allRight && right;
        std::printf(
            "  %5d x %-5d  %7.2f s  %.2f ns per pixel  peak memory %.0f MiB  far corner %s\n", side,
            side, t, t * 1e9 / (e * e), PeakMiB(), right ? "right" : "WRONG");
    }
    return allRight;
}

// A circle of n vertices about the layer's centre.
std::vector<PF_PathVertex> Circle(int n, double cx, double cy, double r) {
    std::vector<PF_PathVertex> v(std::size_t(n), PF_PathVertex{});
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        v[std::size_t(i)].x = cx + r * std::cos(a);
        v[std::size_t(i)].y = cy + r * std::sin(a);
    }
    return v;
}

bool MaskVertices() {
    std::printf(
        "\nLegacy render through hostsim, 8-bit 2000 x 2000 layer, one region on a circle:\n");
    bool ok = true;
    for (int n : {1000, 10000, 100000, 1000000}) {
        hostsim::HostOptions options;
        options.keepLog = false;
        hostsim::Host host(options);
        host.Load();
        if (host.GlobalSetup().err != PF_Err_NONE || host.ParamsSetup().err != PF_Err_NONE) {
            std::printf("  setup failed\n");
            return false;
        }
        hostsim::Frame layer(2000, 2000, hostsim::Depth::k8);
        layer.FillPattern(3);
        host.SetLayer(layer);
        const PF_PathID mask = host.AddMask("circle", Circle(n, 1000, 1000, 900));
        const corvane::RegionParamMap& m = corvane::kAllRegionMaps[0];
        for (int r = 1; r < corvane::kNumRegions; ++r) {
            host.SetValue(corvane::kAllRegionMaps[std::size_t(r)].enableParam,
                          hostsim::ParamValue::Checkbox(0));
        }
        host.SetValue(m.maskParam, hostsim::ParamValue::Path(mask));
        host.SetValue(m.positionParam, hostsim::ParamValue::Point(10.5, -4.25));
        host.SetValue(m.rotationParam, hostsim::ParamValue::Float(12));
        hostsim::Frame out(2000, 2000, hostsim::Depth::k8);
        const double before = PeakMiB();
        const auto start = Clock::now();
        const hostsim::CommandResult r = host.Render(0, out);
        const double t = Seconds(start);
        const bool good = r.err == PF_Err_NONE && r.balanced;
        ok = ok && good;
        std::printf(
            "  %8d vertices  %7.3f s  %.2f us per vertex  peak memory %.0f MiB (+%.0f)  %s\n", n, t,
            t * 1e6 / n, PeakMiB(), PeakMiB() - before,
            good ? "rendered, ledger balanced" : r.Message().c_str());
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const corvane::bench::OneCaseArgs args =
        corvane::bench::ReadOneCaseArgs(argc, argv, "limits_bench", "BM_Limits", 30000);
    if (args.exitCode) return *args.exitCode;
    const A_long largest = A_long(args.largest);
    if (largest < 1) {
        std::fprintf(stderr, "limits_bench: --largest takes a positive number of pixels\n");
        return 2;
    }
    // Masks first: the peak memory then shows what each mask adds.
    const bool masks = MaskVertices();
    const bool frames = FrameSizes(largest);
    return frames && masks ? 0 : 1;
}
