// Frames as pictures for people: the regions' outlines, anchors and moves
// drawn over the rendered frame, pixels enlarged to be seen one by one, float
// frames shown through an exposure. The frame's pixels are the module's; only
// the marks are drawn here (Drawing.h, as on the contact sheet).
#pragma once

#include <vector>

#include "Image.h"
#include "Scene.h"

namespace corvane::cli {

class Session;

struct PictureOptions {
    bool annotate = false;  // outlines, anchors, move arrows
    int zoom = 1;           // each pixel drawn as zoom x zoom
    double exposure = 0.0;  // stops: colours times 2^exposure before display

    // Whether frames are written as pictures (8-bit PNG) instead of as rendered.
    bool Wanted() const { return annotate || zoom != 1 || exposure != 0.0; }
};

// One region as the host holds it at one frame, in full-resolution layer
// pixels: what the annotations draw.
struct RegionMark {
    int number = 0;
    bool enabled = false;
    bool closed = true;
    std::vector<MaskVertex> mask;  // the chosen mask's vertices, tangents included
    Vec2 anchor;
    Vec2 position;
    double scaleX = 1.0;  // factors
    double scaleY = 1.0;
    double rotation = 0.0;  // radians
};

// Every region with a mask chosen, at `frame`. `scene` tells which masks are
// open.
std::vector<RegionMark> ReadRegionMarks(const Session& session, const Scene& scene, int frame);

// Where a rendered frame lies in the layer: its pixel (0, 0) is layer pixel
// (left * downsample, top * downsample), each frame pixel `downsample` layer
// pixels wide.
struct FramePlacement {
    int downsample = 1;
    double left = 0.0;
    double top = 0.0;
};

// The frame over a checkerboard as an 8-bit picture, enlarged and marked as
// `options` asks.
Image MakePicture(const Image& frame, const std::vector<RegionMark>& marks,
                  const FramePlacement& placement, const PictureOptions& options);

}  // namespace corvane::cli
