// The frame operations both render paths share, and the one place that turns
// a host pixel format into a pixel type.
#pragma once

#include <array>

#include "host/HostApi.h"
#include "model/FramePlacement.h"
#include "model/RegionSettings.h"

namespace corvane {

// What one frame draws: regions 1 to 8 with their outlines, in order. The
// outlines are views; whoever builds this keeps their storage alive.
struct FrameRegions {
    std::array<RegionSettings, kNumRegions> settings;
    std::array<PolygonView, kNumRegions> outlines;
};

// Copies the overlapping top-left rectangle row by row; the rest of `dst`
// keeps its pixels. Missing frames or pixel data: nothing happens.
template <typename Pixel>
void CopyWorld(const PF_LayerDef* src, PF_LayerDef* dst);

// Transparent black everywhere. A missing frame or pixel data: nothing happens.
template <typename Pixel>
void ClearWorld(PF_LayerDef* frame);

// Starts the output from the input (cleared for "Regions Only"), cuts every
// region's source area first in "Cut Original Region", then draws the regions
// in order. If no region could draw, the output is a plain copy of the input.
// Does not throw: a region whose working buffers cannot be had is drawn by
// the per-pixel inside test instead.
template <typename Pixel, typename Channel>
void RenderRegions(const PF_LayerDef& input, PF_LayerDef& output, int compositeMode, int quality,
                   const FrameRegions& regions);

// The same operations for a frame of the given host pixel format:
// ARGB128 is float, ARGB64 16-bit, anything else 8-bit.
void CopyWorld(PF_PixelFormat format, const PF_LayerDef* src, PF_LayerDef* dst);
void ClearWorld(PF_PixelFormat format, PF_LayerDef* frame);
void RenderRegions(PF_PixelFormat format, const PF_LayerDef& input, PF_LayerDef& output,
                   int compositeMode, int quality, const FrameRegions& regions);

// The same on frames that hold part of the layer, placed as `place` says:
// outlines, anchors and positions in layer pixels. With a whole-layer
// placement these are exactly the operations above.
void RenderRegions(PF_PixelFormat format, const PF_LayerDef& input, PF_LayerDef& output,
                   const FramePlacement& place, int compositeMode, int quality,
                   const FrameRegions& regions);
void CopyWorld(PF_PixelFormat format, const PF_LayerDef* src, PF_LayerDef* dst,
               const FramePlacement& place);

}  // namespace corvane
