/*
 * Holds the conversions between bit depths and between Image, with its float samples in RGBA
 * order, and the host's Frame. ToDepth is the one place where values are scaled, so ConvertDepth
 * and ToFrame round alike; ToImage keeps the frame's depth and copies values unscaled.
 */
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
    // Reached only by a value outside the enumeration.
    return "?";
}

double ToDepth(double value, Depth from, Depth to) {
    const double v = from == to ? value : value * (FullScale(to) / FullScale(from));
    // Float results are neither rounded nor clamped, so values below zero or above full scale
    // survive.
    if (to == Depth::kFloat) return v;
    // Written as a negation because every comparison with NaN is false.
    if (!(v > 0.0)) return 0.0;  // negative or NaN
    const double top = FullScale(to);
    return v >= top ? top : std::floor(v + 0.5);
}

Image ConvertDepth(const Image& image, Depth to) {
    Image out(image.width, image.height, to);
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        out.rgba[i] = static_cast<float>(ToDepth(image.rgba[i], image.depth, to));
    }
    return out;
}

Image ToImage(const hostsim::Frame& frame) {
    Image image(frame.width(), frame.height(), frame.depth());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const hostsim::Color c = frame.Get(x, y);
            float* p = image.At(x, y);
            p[0] = static_cast<float>(c.r);
            p[1] = static_cast<float>(c.g);
            p[2] = static_cast<float>(c.b);
            p[3] = static_cast<float>(c.a);
        }
    }
    return image;
}

hostsim::Frame ToFrame(const Image& image, Depth depth) {
    hostsim::Frame frame(image.width, image.height, depth);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.At(x, y);
            const auto to = [&](float v) { return ToDepth(v, image.depth, depth); };
            // Color is filled with alpha first, while Image stores it last.
            frame.Set(x, y, {to(p[3]), to(p[0]), to(p[1]), to(p[2])});
        }
    }
    return frame;
}

}  // namespace corvane::cli
