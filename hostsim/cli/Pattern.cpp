#include "Pattern.h"

#include <algorithm>
#include <cmath>

namespace corvane::cli {

namespace {

struct Rgb {
    double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Coverage of a shape whose signed distance (negative inside) is d, over
// about one pixel, for soft edges without supersampling.
double Cover(double d) {
    return std::clamp(0.5 - d, 0.0, 1.0);
}

double Circle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}

double Box(double x, double y, double cx, double cy, double hw, double hh, double round) {
    const double qx = std::fabs(x - cx) - hw + round;
    const double qy = std::fabs(y - cy) - hh + round;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           round;
}

// Upward triangle centred at (cx, cy) with circumradius r: the largest
// distance to its three edge lines, exact inside and near enough outside.
double Triangle(double x, double y, double cx, double cy, double r) {
    const double kPi = 3.141592653589793;
    double d = -1e300;
    for (int k = 0; k < 3; ++k) {
        // Outward normals point down, up-left and up-right.
        const double angle = kPi / 2.0 + k * 2.0 * kPi / 3.0;
        const double nx = std::cos(angle);
        const double ny = std::sin(angle);
        d = std::max(d, (x - cx) * nx + (y - cy) * ny - r * 0.5);
    }
    return d;
}

// Each pattern hands every pixel's colour to `put(x, y, rgb)`, values in [0, 1].
template <class Put>
void Demo(int width, int height, Put put) {
    const double w = width;
    const double h = height;
    const double unit = std::min(w, h) / 270.0;
    const Rgb top{0.10, 0.16, 0.36};
    const Rgb bottom{0.93, 0.62, 0.42};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double t = py / h;
            Rgb c = Mix(top, bottom, t * t * (3.0 - 2.0 * t));
            // A faint diagonal sheen so flat areas still show where pixels came from.
            c = Mix(c, Rgb{1.0, 1.0, 1.0},
                    0.08 * (0.5 + 0.5 * std::sin((px + py) / (24.0 * unit))));
            // Grid lines every 30 units.
            const double cell = 30.0 * unit;
            const double gx = std::fabs(std::remainder(px, cell));
            const double gy = std::fabs(std::remainder(py, cell));
            c = Mix(c, Rgb{0.95, 0.95, 1.0}, 0.35 * Cover(std::min(gx, gy) - 0.6 * unit));
            // Shapes.
            c = Mix(c, Rgb{0.90, 0.22, 0.27},
                    Cover(Circle(px, py, 0.20 * w, 0.36 * h, 42.0 * unit)));
            c = Mix(c, Rgb{0.98, 0.80, 0.20},
                    Cover(Box(px, py, 0.50 * w, 0.62 * h, 40.0 * unit, 40.0 * unit, 8.0 * unit)));
            c = Mix(c, Rgb{0.20, 0.75, 0.45},
                    Cover(Triangle(px, py, 0.80 * w, 0.40 * h, 52.0 * unit)));
            const double ring =
                std::fabs(Circle(px, py, 0.80 * w, 0.80 * h, 22.0 * unit)) - 6.0 * unit;
            c = Mix(c, Rgb{0.25, 0.80, 0.95}, Cover(ring));
            // A white stripe across the square so its rotation shows.
            const double stripe = std::max(std::fabs(py - 0.62 * h) - 6.0 * unit,
                                           std::fabs(px - 0.5 * w) - 40.0 * unit);
            c = Mix(c, Rgb{1.0, 1.0, 1.0}, 0.85 * Cover(stripe));
            put(x, y,
                Rgb{std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0),
                    std::clamp(c.b, 0.0, 1.0)});
        }
    }
}

template <class Put>
void Ramp(int width, int height, Put put) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // In float, as the picture always was.
            const float r =
                width > 1 ? static_cast<float>(x) / static_cast<float>(width - 1) : 0.0f;
            const float g =
                height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
            put(x, y, Rgb{r, g, 0.5});
        }
    }
}

// A light above the square, far brighter than white at its centre (8 times,
// three stops over), fading into the picture: what float frames keep and 8-
// and 16-bit frames clip. Added in float to the demo's float values.
template <class Put>
auto AddLight(int width, int height, Put put) {
    const double unit = std::min(width, height) / 270.0;
    const double cx = 0.5 * width;
    const double cy = 0.2 * height;
    const double radius = 26.0 * unit;
    return [=](int x, int y, const Rgb& c) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
        const double glow = 7.0 * std::exp(-d * d * 2.0);
        const auto add = [](double v, double g) {
            return static_cast<double>(static_cast<float>(v) + static_cast<float>(g));
        };
        put(x, y, Rgb{add(c.r, glow * 1.00), add(c.g, glow * 0.85), add(c.b, glow * 0.60)});
    };
}

template <class Put>
void Pattern(const std::string& name, int width, int height, Put put) {
    if (name == "ramp") {
        Ramp(width, height, put);
    } else if (name == "hdr") {
        Demo(width, height, AddLight(width, height, put));
    } else {
        Demo(width, height, put);
    }
}

}  // namespace

Image MakePattern(const std::string& name, int width, int height) {
    Image image(width, height, Depth::kFloat);
    Pattern(name, width, height, [&](int x, int y, const Rgb& c) {
        float* p = image.At(x, y);
        p[0] = static_cast<float>(c.r);
        p[1] = static_cast<float>(c.g);
        p[2] = static_cast<float>(c.b);
        p[3] = 1.0f;
    });
    return image;
}

hostsim::Frame MakePatternFrame(const std::string& name, int width, int height, Depth depth) {
    hostsim::Frame frame(width, height, depth);
    // Through float, as MakePattern and ToFrame would give it.
    const auto to = [depth](double v) {
        return ToDepth(static_cast<float>(v), Depth::kFloat, depth);
    };
    Pattern(name, width, height, [&](int x, int y, const Rgb& c) {
        frame.Set(x, y, {to(1.0), to(c.r), to(c.g), to(c.b)});
    });
    return frame;
}

}  // namespace corvane::cli
