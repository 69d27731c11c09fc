// The scene the region renderer's benchmark draws, at any frame size: one
// region turned 5 degrees, scaled 1.1, moved (10.3, 5.7), opacity 0.8, with a
// 4-vertex outline or a 1024-vertex star covering most of the frame, over a
// smooth picture with some structure. Shared by the benchmark (UHD) and the
// program that counts the pixel loops' instructions (smaller frames).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>

#include "ReferenceRenderer.h"
#include "model/RegionSettings.h"

namespace corvane::bench {

template <typename Pixel>
struct Frame {
    A_long width;
    A_long height;
    std::unique_ptr<Pixel[]> pixels;
    PF_LayerDef def{};

    // Every pixel `fill`.
    Frame(A_long w, A_long h, Pixel fill)
        : width(w), height(h), pixels(new Pixel[std::size_t(w) * std::size_t(h)]) {
        def.data = reinterpret_cast<PF_PixelPtr>(pixels.get());
        def.width = w;
        def.height = h;
        def.rowbytes = w * A_long{sizeof(Pixel)};
        std::fill(pixels.get(), pixels.get() + Count(), fill);
    }
    // The scene's picture; content does not change the cost.
    Frame(A_long w, A_long h) : Frame(w, h, Pixel{}) {
        for (A_long y = 0; y < h; ++y) {
            for (A_long x = 0; x < w; ++x) {
                const double r = 0.5 + 0.5 * std::sin(x * 0.01), g = double(y) / h;
                const double b = ((x / 64 + y / 64) % 2) ? 0.9 : 0.1;
                pixels[std::size_t(y) * w + x] = Make(0.6 + 0.4 * b, r, g, b);
            }
        }
    }
    std::size_t Count() const { return std::size_t(width) * std::size_t(height); }
    static Pixel Make(double a, double r, double g, double b) {
        using C = decltype(Pixel{}.alpha);
        const double fs = reference::kFullScale<Pixel>;
        return Pixel{C(a * fs), C(r * fs), C(g * fs), C(b * fs)};
    }
};

// The outline on a frame of width x height (UHD: a box from (200, 120) to
// (3640, 2040), or a star about the centre), moved by (shiftX, shiftY).
inline Polygon SceneOutline(int vertices, A_long width, A_long height, double shiftX = 0,
                            double shiftY = 0) {
    const double w = width, h = height;
    if (vertices == 4) {
        const double x0 = w * 200 / 3840, x1 = w * 3640 / 3840;
        const double y0 = h * 120 / 2160, y1 = h * 2040 / 2160;
        return {{x0 + shiftX, y0 + shiftY},
                {x1 + shiftX, y0 + shiftY},
                {x1 + shiftX, y1 + shiftY},
                {x0 + shiftX, y1 + shiftY}};
    }
    const double cx = w / 2, cy = h / 2, rx = w * 1880 / 3840, ry = h * 1060 / 2160;
    Polygon star;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * std::numbers::pi * i / vertices;
        const double k = i % 2 ? 0.86 : 1.0;
        star.push_back({cx + shiftX + rx * k * std::cos(a), cy + shiftY + ry * k * std::sin(a)});
    }
    return star;
}

// The region's settings on that frame: anchored at the centre.
inline RegionSettings SceneSettings(A_long width, A_long height, double shiftX = 0,
                                    double shiftY = 0) {
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    s.anchorX = double(width) / 2 + shiftX;
    s.anchorY = double(height) / 2 + shiftY;
    s.positionX = 10.3;
    s.positionY = 5.7;
    s.scaleX = 1.1;
    s.scaleY = 1.1;
    s.rotation = 5 * std::numbers::pi / 180;
    s.opacity = 0.8;
    return s;
}

}  // namespace corvane::bench
