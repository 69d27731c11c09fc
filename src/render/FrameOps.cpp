/*
 * Builds an output frame from an input frame and the regions to draw on it, and supplies the copy
 * and clear steps this needs. Calls that take a host pixel format go through WithPixelType, which
 * picks the pixel type once per call and runs the matching template. Rendering without a placement
 * is forwarded with a whole-layer placement, so both forms share one sequence: fill the output,
 * cut, draw, and restore the input if nothing was drawn.
 */
#include "render/FrameOps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/RegionRenderer.h"
#include "render/RenderChoices.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

// Rows are reached through a byte pointer because rowbytes is a stride in bytes and need not equal
// width times pixel size. Widening y before the multiplication matters for large frames: row 20000
// at 120000 bytes per row is 2.4 billion, more than a 32-bit integer holds.
unsigned char* RowAt(const PF_LayerDef& frame, A_long y) {
    return reinterpret_cast<unsigned char*>(frame.data) +
           static_cast<std::ptrdiff_t>(y) * frame.rowbytes;
}

// An empty tag that carries two types as a value, so that a generic lambda can receive them as an
// ordinary argument.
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
        // Unrecognised formats land here too, so fn runs exactly once whatever the format.
        default:
            fn(PixelType<PF_Pixel, unsigned char>{});
            break;
    }
}

// Copies the layer pixels both frames hold, each frame's first pixel lying
// at the layer pixel given with it.
template <typename Pixel>
void CopyPlaced(const PF_LayerDef* src, A_long srcLeft, A_long srcTop, PF_LayerDef* dst,
                A_long dstLeft, A_long dstTop) {
    if (!src || !dst || !src->data || !dst->data) return;
    // The overlap is worked out in layer pixels, in 64 bits so that corner plus size cannot
    // overflow. With a source at column 0 and a destination at column 30, both 100 wide, left is
    // 30 and right is 100: 70 pixels go from source column 30 to destination column 0.
    const int64_t left = std::max<int64_t>(srcLeft, dstLeft);
    const int64_t top = std::max<int64_t>(srcTop, dstTop);
    const int64_t right = std::min(int64_t{srcLeft} + src->width, int64_t{dstLeft} + dst->width);
    const int64_t bottom = std::min(int64_t{srcTop} + src->height, int64_t{dstTop} + dst->height);
    // Frames that do not meet give a negative width, which the cast to size_t below would turn
    // into a huge byte count.
    if (right <= left || bottom <= top) return;
    const size_t bytes = static_cast<size_t>(right - left) * sizeof(Pixel);
    for (int64_t y = top; y < bottom; ++y) {
        // Subtracting a frame's own corner turns layer pixels back into that frame's rows and
        // columns. memmove also allows the two rows to overlap in memory, which memcpy does not.
        std::memmove(
            RowAt(*dst, static_cast<A_long>(y - dstTop)) +
                static_cast<std::ptrdiff_t>(left - dstLeft) * std::ptrdiff_t{sizeof(Pixel)},
            RowAt(*src, static_cast<A_long>(y - srcTop)) +
                static_cast<std::ptrdiff_t>(left - srcLeft) * std::ptrdiff_t{sizeof(Pixel)},
            bytes);
    }
}

}  // namespace

template <typename Pixel>
void CopyWorld(const PF_LayerDef* src, PF_LayerDef* dst) {
    CopyPlaced<Pixel>(src, 0, 0, dst, 0, 0);
}

template <typename Pixel>
void ClearWorld(PF_LayerDef* frame) {
    if (!frame || !FrameHasPixels(*frame)) return;
    // Zero bytes mean zero in every channel for the integer formats and for float alike. Only
    // width pixels are cleared in each row, so padding up to rowbytes is left alone.
    const size_t bytes = static_cast<size_t>(frame->width) * sizeof(Pixel);
    for (A_long y = 0; y < frame->height; ++y) std::memset(RowAt(*frame, y), 0, bytes);
}

template <typename Pixel, typename Channel>
void RenderRegions(const PF_LayerDef& input, PF_LayerDef& output, const FramePlacement& place,
                   int compositeMode, int quality, const FrameRegions& regions) {
    const auto copyInput = [&] {
        CopyPlaced<Pixel>(&input, place.inputLeft, place.inputTop, &output, place.outputLeft,
                          place.outputTop);
    };
    if (compositeMode == kRegionsOnly) {
        ClearWorld<Pixel>(&output);
    } else {
        copyInput();
    }
    // Every cut before any drawing, so a region moved into another region's
    // source area is not erased by that region's cut.
    if (compositeMode == kCutOriginalRegion) {
        for (int i = 0; i < kNumRegions; ++i) {
            ClearRegionSourceAreaPlaced<Pixel>(regions.settings[i], regions.outlines[i],
                                               place.outputLeft, place.outputTop, output);
        }
    }
    bool drawn = false;
    // Regions are drawn in ascending order, so where two overlap the later one is drawn onto the
    // result of the earlier one.
    for (int i = 0; i < kNumRegions; ++i) {
        // The call must run for every region. Folding it into drawn = drawn || ... would skip all
        // regions after the first that draws.
        if (RenderRegionPlaced<Pixel, Channel>(input, place, quality, regions.settings[i],
                                               regions.outlines[i], output)) {
            drawn = true;
        }
    }
    // No region could draw: the output is the input, "Regions Only" included.
    // The other modes hold it already, since a region that cannot draw cuts
    // nothing either.
    if (!drawn && compositeMode == kRegionsOnly) copyInput();
}

template <typename Pixel, typename Channel>
void RenderRegions(const PF_LayerDef& input, PF_LayerDef& output, int compositeMode, int quality,
                   const FrameRegions& regions) {
    RenderRegions<Pixel, Channel>(input, output, WholeLayerPlacement(input), compositeMode, quality,
                                  regions);
}

// The template bodies live in this file, so other files can link only to the instantiations listed
// here. A new pixel type needs its own lines here and a case in WithPixelType. The template that
// takes a placement is not listed, as it is reached through the calls below.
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
    // The explicit template argument selects the typed CopyWorld; the tag's value is unused, only
    // its type T matters.
    WithPixelType(format, [&]<typename T>(T) { CopyWorld<typename T::PixelT>(src, dst); });
}

void ClearWorld(PF_PixelFormat format, PF_LayerDef* frame) {
    WithPixelType(format, [&]<typename T>(T) { ClearWorld<typename T::PixelT>(frame); });
}

void RenderRegions(PF_PixelFormat format, const PF_LayerDef& input, PF_LayerDef& output,
                   int compositeMode, int quality, const FrameRegions& regions) {
    RenderRegions(format, input, output, WholeLayerPlacement(input), compositeMode, quality,
                  regions);
}

void RenderRegions(PF_PixelFormat format, const PF_LayerDef& input, PF_LayerDef& output,
                   const FramePlacement& place, int compositeMode, int quality,
                   const FrameRegions& regions) {
    WithPixelType(format, [&]<typename T>(T) {
        RenderRegions<typename T::PixelT, typename T::ChannelT>(input, output, place, compositeMode,
                                                                quality, regions);
    });
}

// Unlike the copy without a placement, this lines frames up by layer position, not by their
// top-left pixels: with the input at layer column 10 and the output at 25, output column 0
// receives input column 15.
void CopyWorld(PF_PixelFormat format, const PF_LayerDef* src, PF_LayerDef* dst,
               const FramePlacement& place) {
    WithPixelType(format, [&]<typename T>(T) {
        CopyPlaced<typename T::PixelT>(src, place.inputLeft, place.inputTop, dst, place.outputLeft,
                                       place.outputTop);
    });
}

}  // namespace corvane
