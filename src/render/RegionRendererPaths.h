// Which pixel loop draws a region. The renderer picks the widest vector loop
// the processor runs, once per process; tests and benchmarks ask for each loop
// in turn, since all must give the same pixels as the portable one.
#pragma once

#include "render/RegionRenderer.h"

namespace corvane {

enum class PixelPath {
    Automatic,  // the widest vector loop the processor runs
    Portable,   // the reference: one pixel at a time, every build
    Avx2,       // four pixels per group (x86-64 with AVX2)
    Avx512,     // eight pixels per group (x86-64 with AVX-512 F, DQ, BW, VL)
};

// True when this build has the loop and the processor runs it.
bool PixelPathAvailable(PixelPath path);

// RenderRegionWithPolygon on the given loop; an unavailable one draws nothing
// and returns false.
template <typename Pixel, typename Channel>
bool RenderRegionWithPolygonOn(PixelPath path, const PF_LayerDef& src, int compositeMode,
                               int quality, const RegionSettings& settings, PolygonView polygon,
                               PF_LayerDef& dst);

}  // namespace corvane
