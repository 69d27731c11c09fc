// Draws the benchmark's scene once on one pixel loop, for counting what the
// loop executes per pixel (bench/pixel-loop-counts.sh runs it under callgrind
// on x86-64 and traces it under qemu-aarch64 for arm64):
//
//   pixel_loop_count FORMAT LOOP WIDTH HEIGHT
//
// FORMAT is 8, 16 or float; LOOP portable, avx2, avx512 or neon; the scene is
// the 4-vertex one at "Normal" quality. The source is the scene's picture made
// opaque and the destination starts transparent, so the pixels drawn are those
// that end with some alpha; their number is printed ("drawn N").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "BenchScene.h"
#include "render/RegionRenderer.h"
#include "render/RegionRendererPaths.h"
#include "render/RenderChoices.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

// The counted call: tools count what runs inside it.
template <typename Pixel>
[[gnu::noinline]] void CountedRender(PixelPath path, const PF_LayerDef& src,
                                     const RegionSettings& settings, const Polygon& outline,
                                     PF_LayerDef& dst) {
    RenderRegionWithPolygonOn<Pixel, typename PixelTraits<Pixel>::Channel>(
        path, src, kOverOriginal, kNormalQuality, settings, outline, dst);
}

template <typename Pixel>
long DrawScene(PixelPath path, A_long width, A_long height) {
    bench::Frame<Pixel> src(width, height), dst(width, height, Pixel{});
    const auto full = bench::Frame<Pixel>::Make(1, 0, 0, 0).alpha;
    for (std::size_t i = 0; i < src.Count(); ++i) src.pixels[i].alpha = full;
    CountedRender<Pixel>(path, src.def, bench::SceneSettings(width, height),
                         bench::SceneOutline(4, width, height), dst.def);
    long drawn = 0;
    for (std::size_t i = 0; i < dst.Count(); ++i) drawn += dst.pixels[i].alpha != 0;
    return drawn;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s 8|16|float portable|avx2|avx512|neon WIDTH HEIGHT\n",
                     argv[0]);
        return 2;
    }
    const std::string_view format = argv[1];
    const PixelPath path = PixelPathNamed(argv[2]);
    const A_long width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (path == PixelPath::Automatic || !PixelPathAvailable(path) || width < 1 || height < 1) {
        std::fprintf(stderr, "%s: no loop %s here, or a bad size\n", argv[0], argv[2]);
        return 2;
    }
    long drawn = -1;
    if (format == "8") drawn = DrawScene<PF_Pixel>(path, width, height);
    if (format == "16") drawn = DrawScene<PF_Pixel16>(path, width, height);
    if (format == "float") drawn = DrawScene<PF_PixelFloat>(path, width, height);
    if (drawn < 0) {
        std::fprintf(stderr, "%s: unknown format %s\n", argv[0], argv[1]);
        return 2;
    }
    std::printf("drawn %ld\n", drawn);
    return 0;
}
