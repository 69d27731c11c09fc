// Draws one region: every destination pixel of the moved region's box is mapped
// back into the source, tested against the outline, sampled and blended.
#pragma once

#include "host/HostApi.h"
#include "region/Polygon.h"
#include "region/RegionSettings.h"

namespace corvane {

// Draws the region transformed by `settings` over `dst`. Returns true when the
// region is enabled and has at least three vertices (even if nothing landed in
// the frame); false leaves `dst` untouched. The source-area cut of "Cut Original
// Region" is not done here: see ClearRegionSourceArea.
template <typename Pixel, typename Channel>
bool RenderRegionWithPolygon(const PF_LayerDef& src, int compositeMode, int quality,
                             const RegionSettings& settings, PolygonView polygon, PF_LayerDef& dst);

// Clears to transparent black the destination pixels whose centres lie inside
// the untransformed outline. Returns false (and touches nothing) for a disabled
// region or an outline of fewer than three vertices.
template <typename Pixel>
bool ClearRegionSourceArea(const RegionSettings& settings, PolygonView polygon, PF_LayerDef& dst);

}  // namespace corvane
