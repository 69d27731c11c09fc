// How much of the layer a render covers and at what resolution, as the host's
// previews ask for it: Full, Half, Third or Quarter resolution, and a
// rectangle of the layer in place of the whole.
#pragma once

#include <optional>
#include <string>

#include "pf_effect.h"

namespace corvane::cli {

struct View {
    int downsample = 1;               // the host renders every nth pixel: 1, 2, 3 or 4
    std::optional<PF_LRect> request;  // full-resolution layer pixels; unset: the whole layer
    PF_Field field = PF_Field_FRAME;  // a field render: PF_Field_UPPER or PF_Field_LOWER
};

// "frame", "upper", "lower" -> PF_Field_FRAME, _UPPER, _LOWER. Throws InputError.
PF_Field ParseField(const std::string& text);

// "full", "half", "third", "quarter" -> 1, 2, 3, 4. Throws InputError.
int ParseResolution(const std::string& text);

// "x,y,w,h" in whole pixels, x and y at least 0, w and h at least 1. Throws
// InputError.
PF_LRect ParseRequest(const std::string& text);

// The request in the pixels of a frame rendered at 1/n: the frame pixels
// whose layer pixel (n i, n j) lies inside it. Throws InputError when the
// request reaches beyond the layer (full-resolution size width x height) or
// holds no pixel at that resolution.
PF_LRect ScaledRequest(const PF_LRect& request, int downsample, int width, int height);

}  // namespace corvane::cli
