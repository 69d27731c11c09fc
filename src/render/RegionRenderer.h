// Draws one region: every destination pixel of the moved region's box is mapped
// back into the source, tested against the outline, sampled and blended.
#pragma once

#include "host/HostApi.h"
#include "model/FramePlacement.h"
#include "model/Polygon.h"
#include "model/RegionSettings.h"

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

// The same two on frames that hold part of the layer (see FramePlacement):
// outline, anchor and position are in layer pixels, and every pixel comes out
// exactly as in a render of the whole layer, provided the input frame holds
// what RegionInputNeed asks for.
template <typename Pixel, typename Channel>
bool RenderRegionPlaced(const PF_LayerDef& src, const FramePlacement& place, int quality,
                        const RegionSettings& settings, PolygonView polygon, PF_LayerDef& dst);
template <typename Pixel>
bool ClearRegionSourceAreaPlaced(const RegionSettings& settings, PolygonView polygon,
                                 A_long dstLeft, A_long dstTop, PF_LayerDef& dst);

// The layer pixels the region reads to draw into `area` (layer pixels, right
// and bottom excluded); an empty rectangle when it draws nothing there.
PF_LRect RegionInputNeed(const RegionSettings& settings, PolygonView polygon, const PF_LRect& area);

// The layer pixels within `area` the region can draw into: its moved outline's
// box, cut to `area`; an empty rectangle when it draws nothing (disabled, no
// outline, nothing finite, no opacity).
PF_LRect RegionDrawBounds(const RegionSettings& settings, PolygonView polygon,
                          const PF_LRect& area);

}  // namespace corvane
