// A region drawn on a chosen pixel loop: tests and benchmarks ask for each loop
// in turn, since all must give the same pixels as the portable one.
#pragma once

#include "render/RegionRenderer.h"
#include "render/loops/PixelPath.h"

namespace corvane {

// RenderRegionWithPolygon on the given loop; an unavailable one draws nothing
// and returns false.
template <typename Pixel, typename Channel>
bool RenderRegionWithPolygonOn(PixelPath path, const PF_LayerDef& src, int compositeMode,
                               int quality, const RegionSettings& settings, PolygonView polygon,
                               PF_LayerDef& dst);

}  // namespace corvane
