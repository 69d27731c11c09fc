// A picture in the renderer's terms: straight (unpremultiplied) RGBA in the
// host's value range for its depth, so a frame converts to it without loss.
#pragma once

#include <hostsim/hostsim.h>

#include <cstddef>
#include <vector>

namespace corvane::cli {

// Bits per channel as the host sees them: 8 (0..255), 16 (0..32768), 32 (float, 1.0).
using Depth = hostsim::Depth;
using hostsim::FullScale;

// "8", "16" or "32".
const char* DepthName(Depth depth);

struct Image {
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;
    // Red, green, blue, alpha per pixel, row by row from the top. Whole-number
    // values for 8 and 16 bits, so every stored value is exact in a float.
    std::vector<float> rgba;

    Image() = default;
    Image(int w, int h, Depth d)
        : width(w), height(h), depth(d), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}

    float* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const float* At(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

// One channel value from one depth's units to another's. Integer depths
// round to nearest and clamp to their range; float keeps everything,
// over-range values included. NaN becomes 0 in an integer depth.
double ToDepth(double value, Depth from, Depth to);

// Rescales every value with ToDepth.
Image ConvertDepth(const Image& image, Depth to);

// A host frame as an Image at the frame's depth, and an Image as a host
// frame at `depth`.
Image ToImage(const hostsim::Frame& frame);
hostsim::Frame ToFrame(const Image& image, Depth depth);

}  // namespace corvane::cli
