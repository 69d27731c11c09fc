// Which build of the renderer's pixel loop draws a region. The renderer picks
// the wide loop on processors with AVX2 by itself; tests ask for each loop in
// turn, since both must give the same pixels.
#pragma once

#include "render/RegionRenderer.h"

namespace corvane {

enum class PixelPath {
    Automatic,  // wide where the processor has it
    Narrow,     // two-lane doubles, every x86-64 processor
    Wide,       // four-lane doubles (AVX2); narrow where unavailable
};

// True when this build has the wide loop and the processor runs it.
bool WidePixelPathAvailable();

template <typename Pixel, typename Channel>
bool RenderRegionWithPolygonOn(PixelPath path, const PF_LayerDef& src, int compositeMode,
                               int quality, const RegionSettings& settings, PolygonView polygon,
                               PF_LayerDef& dst);

}  // namespace corvane
