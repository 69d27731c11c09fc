// Generated layers, for the demo and for scenes without a picture.
#pragma once

#include <string>

#include "Image.h"

namespace corvane::cli {

// "demo": gradients, a grid and a few coloured shapes, opaque, so a moved
// region is easy to see. "ramp": red along x, green along y, opaque. Both
// returned as float (Depth::kFloat) with every value in [0, 1]. "hdr": the
// demo picture with a light whose colours reach 8 (three stops over white).
Image MakePattern(const std::string& name, int width, int height);
// The same straight into a host frame at `depth`, without the float picture.
hostsim::Frame MakePatternFrame(const std::string& name, int width, int height, Depth depth);

}  // namespace corvane::cli
