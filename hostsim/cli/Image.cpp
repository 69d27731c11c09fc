#include "Image.h"

#include <cmath>

namespace corvane::cli {

const char* DepthName(Depth depth) {
    switch (depth) {
        case Depth::k8:
            return "8";
        case Depth::k16:
            return "16";
        case Depth::kFloat:
            return "32";
    }
    return "?";
}

Image ConvertDepth(const Image& image, Depth to) {
    Image out(image.width, image.height, to);
    const double factor = FullScale(to) / FullScale(image.depth);
    const double top = FullScale(to);
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        const double v = static_cast<double>(image.rgba[i]) * factor;
        if (to == Depth::kFloat) {
            out.rgba[i] = static_cast<float>(v);
        } else if (!(v > 0.0)) {  // negative or NaN
            out.rgba[i] = 0.0f;
        } else {
            out.rgba[i] = static_cast<float>(v >= top ? top : std::floor(v + 0.5));
        }
    }
    return out;
}

}  // namespace corvane::cli
