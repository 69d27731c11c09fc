#include "render/FrameOps.h"

#include <cstddef>
#include <cstring>

#include "render/PixelKernels.h"
#include "render/RegionRenderer.h"
#include "render/RenderChoices.h"

namespace corvane {
namespace {

unsigned char* RowAt(const PF_LayerDef& frame, A_long y) {
    return reinterpret_cast<unsigned char*>(frame.data) +
           static_cast<std::ptrdiff_t>(y) * frame.rowbytes;
}

template <typename Pixel, typename Channel>
struct PixelType {
    using PixelT = Pixel;
    using ChannelT = Channel;
};

// The only switch on the pixel format.
template <typename Fn>
void WithPixelType(PF_PixelFormat format, Fn&& fn) {
    switch (format) {
        case PF_PixelFormat_ARGB128:
            fn(PixelType<PF_PixelFloat, float>{});
            break;
        case PF_PixelFormat_ARGB64:
            fn(PixelType<PF_Pixel16, unsigned short>{});
            break;
        default:
            fn(PixelType<PF_Pixel, unsigned char>{});
            break;
    }
}

}  // namespace

template <typename Pixel>
void CopyWorld(const PF_LayerDef* src, PF_LayerDef* dst) {
    if (!src || !dst || !src->data || !dst->data) return;
    const A_long rows = src->height < dst->height ? src->height : dst->height;
    const A_long columns = src->width < dst->width ? src->width : dst->width;
    if (rows <= 0 || columns <= 0) return;
    const size_t bytes = static_cast<size_t>(columns) * sizeof(Pixel);
    for (A_long y = 0; y < rows; ++y) {
        std::memmove(RowAt(*dst, y), RowAt(*src, y), bytes);
    }
}

template <typename Pixel>
void ClearWorld(PF_LayerDef* frame) {
    if (!frame || !FrameHasPixels(*frame)) return;
    const size_t bytes = static_cast<size_t>(frame->width) * sizeof(Pixel);
    for (A_long y = 0; y < frame->height; ++y) std::memset(RowAt(*frame, y), 0, bytes);
}

template <typename Pixel, typename Channel>
void RenderRegions(const PF_LayerDef& input, PF_LayerDef& output, int compositeMode, int quality,
                   const FrameRegions& regions) {
    if (compositeMode == kRegionsOnly) {
        ClearWorld<Pixel>(&output);
    } else {
        CopyWorld<Pixel>(&input, &output);
    }
    // Every cut before any drawing, so a region moved into another region's
    // source area is not erased by that region's cut.
    if (compositeMode == kCutOriginalRegion) {
        for (int i = 0; i < kNumRegions; ++i) {
            ClearRegionSourceArea<Pixel>(regions.settings[i], regions.outlines[i], output);
        }
    }
    bool drawn = false;
    for (int i = 0; i < kNumRegions; ++i) {
        if (RenderRegionWithPolygon<Pixel, Channel>(
                input, compositeMode, quality, regions.settings[i], regions.outlines[i], output)) {
            drawn = true;
        }
    }
    // No region could draw: the output is the input, "Regions Only" included.
    // The other modes hold it already, since a region that cannot draw cuts
    // nothing either.
    if (!drawn && compositeMode == kRegionsOnly) CopyWorld<Pixel>(&input, &output);
}

template void CopyWorld<PF_Pixel>(const PF_LayerDef*, PF_LayerDef*);
template void CopyWorld<PF_Pixel16>(const PF_LayerDef*, PF_LayerDef*);
template void CopyWorld<PF_PixelFloat>(const PF_LayerDef*, PF_LayerDef*);
template void ClearWorld<PF_Pixel>(PF_LayerDef*);
template void ClearWorld<PF_Pixel16>(PF_LayerDef*);
template void ClearWorld<PF_PixelFloat>(PF_LayerDef*);
template void RenderRegions<PF_Pixel, unsigned char>(const PF_LayerDef&, PF_LayerDef&, int, int,
                                                     const FrameRegions&);
template void RenderRegions<PF_Pixel16, unsigned short>(const PF_LayerDef&, PF_LayerDef&, int, int,
                                                        const FrameRegions&);
template void RenderRegions<PF_PixelFloat, float>(const PF_LayerDef&, PF_LayerDef&, int, int,
                                                  const FrameRegions&);

void CopyWorld(PF_PixelFormat format, const PF_LayerDef* src, PF_LayerDef* dst) {
    WithPixelType(format, [&]<typename T>(T) { CopyWorld<typename T::PixelT>(src, dst); });
}

void ClearWorld(PF_PixelFormat format, PF_LayerDef* frame) {
    WithPixelType(format, [&]<typename T>(T) { ClearWorld<typename T::PixelT>(frame); });
}

void RenderRegions(PF_PixelFormat format, const PF_LayerDef& input, PF_LayerDef& output,
                   int compositeMode, int quality, const FrameRegions& regions) {
    WithPixelType(format, [&]<typename T>(T) {
        RenderRegions<typename T::PixelT, typename T::ChannelT>(input, output, compositeMode,
                                                                quality, regions);
    });
}

}  // namespace corvane
