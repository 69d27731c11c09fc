// Where the frames of a render lie in the layer. The legacy render and a
// smart render of the whole layer hand over frames that start at the layer's
// origin; a smart render of part of the layer hands over frames that hold just
// the rectangles asked for. All positions are in the pixels of the frame as
// handed over (downsampled when the render is).
#pragma once

#include "host/HostApi.h"

namespace corvane {

struct FramePlacement {
    A_long inputLeft;  // layer pixel of the input frame's first pixel
    A_long inputTop;
    A_long outputLeft;  // layer pixel of the output frame's first pixel
    A_long outputTop;
    PF_LRect layer;  // the layer's extent: nothing is sampled beyond it
};

// Both frames at the layer's origin and the layer as large as the input.
inline FramePlacement WholeLayerPlacement(const PF_LayerDef& input) {
    return {0, 0, 0, 0, PF_LRect{0, 0, input.width, input.height}};
}

inline bool IsWholeLayer(const FramePlacement& p, const PF_LayerDef& input) {
    return p.inputLeft == 0 && p.inputTop == 0 && p.outputLeft == 0 && p.outputTop == 0 &&
           p.layer.left == 0 && p.layer.top == 0 && p.layer.right == input.width &&
           p.layer.bottom == input.height;
}

}  // namespace corvane
