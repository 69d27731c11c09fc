// A contact sheet: rows of small frames with a label each, columns headed by
// frame numbers, on one 8-bit picture a person can look at. Transparent
// parts show a checkerboard. Labels are set with the drawing code of
// Drawing.h.
#pragma once

#include <string>
#include <vector>

#include "Image.h"

namespace corvane::cli {

// A frame shrunk by area averaging to `width` pixels wide (height keeps the
// aspect), composited over a checkerboard and turned to 8 bits. Colours are
// multiplied by `gain` first (an exposure for float frames); values beyond
// [0, 1] are clipped for display only.
Image MakeThumbnail(const Image& frame, int width, double gain = 1.0);

struct ContactRow {
    std::string label;
    std::vector<Image> thumbnails;  // all the same size
};

// Thumbnails laid out in a grid, labels on the left, frame numbers on top.
Image MakeContactSheet(const std::vector<ContactRow>& rows, const std::vector<int>& frames);

}  // namespace corvane::cli
