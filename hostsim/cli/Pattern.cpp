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

void Demo(Image& image) {
    const double w = image.width;
    const double h = image.height;
    const double unit = std::min(w, h) / 270.0;
    const Rgb top{0.10, 0.16, 0.36};
    const Rgb bottom{0.93, 0.62, 0.42};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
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
            float* p = image.At(x, y);
            p[0] = static_cast<float>(std::clamp(c.r, 0.0, 1.0));
            p[1] = static_cast<float>(std::clamp(c.g, 0.0, 1.0));
            p[2] = static_cast<float>(std::clamp(c.b, 0.0, 1.0));
            p[3] = 1.0f;
        }
    }
}

// A light above the square, far brighter than white at its centre (8 times,
// three stops over), fading into the picture: what float frames keep and 8-
// and 16-bit frames clip.
void AddLight(Image& image) {
    const double unit = std::min(image.width, image.height) / 270.0;
    const double cx = 0.5 * image.width;
    const double cy = 0.2 * image.height;
    const double radius = 26.0 * unit;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            const double glow = 7.0 * std::exp(-d * d * 2.0);
            float* p = image.At(x, y);
            p[0] += static_cast<float>(glow * 1.00);
            p[1] += static_cast<float>(glow * 0.85);
            p[2] += static_cast<float>(glow * 0.60);
        }
    }
}

void Ramp(Image& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float* p = image.At(x, y);
            p[0] = image.width > 1 ? static_cast<float>(x) / static_cast<float>(image.width - 1)
                                   : 0.0f;
            p[1] = image.height > 1 ? static_cast<float>(y) / static_cast<float>(image.height - 1)
                                    : 0.0f;
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
}

}  // namespace

Image MakePattern(const std::string& name, int width, int height) {
    Image image(width, height, Depth::kFloat);
    if (name == "ramp") {
        Ramp(image);
    } else {
        Demo(image);
        if (name == "hdr") AddLight(image);
    }
    return image;
}

}  // namespace corvane::cli
