// The plain renderer: every pixel of the box mapped back, bounds-checked,
// tested against every edge, sampled and blended, with kernels of its own.
// Slow and obvious on purpose; the fast renderer must match it byte for byte.
// Shared by the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "model/RegionSettings.h"
#include "pf_pixels.h"
#include "render/PortableTrig.h"

namespace corvane::reference {

template <typename Pixel>
constexpr bool kIsFloat = std::is_same_v<Pixel, PF_PixelFloat>;

template <typename Pixel>
constexpr double kFullScale = kIsFloat<Pixel>                   ? 1.0
                              : std::is_same_v<Pixel, PF_Pixel> ? 255.0
                                                                : 32768.0;

// Channel i: 0 alpha, 1 red, 2 green, 3 blue.
template <typename Pixel>
double Get(const Pixel& p, int i) {
    switch (i) {
        case 0:
            return p.alpha;
        case 1:
            return p.red;
        case 2:
            return p.green;
        default:
            return p.blue;
    }
}

// The cast drops the fraction, so 12.9 is stored as 12 in an integer channel. The caller must
// bring the value into the channel's range first, since converting an out-of-range double to an
// integer type is undefined.
template <typename Pixel>
void Set(Pixel& p, int i, double stored) {
    using Channel = decltype(p.alpha);
    const Channel c = static_cast<Channel>(stored);
    switch (i) {
        case 0:
            p.alpha = c;
            break;
        case 1:
            p.red = c;
            break;
        case 2:
            p.green = c;
            break;
        default:
            p.blue = c;
            break;
    }
}

// rowbytes is signed: it is negative when rows run upward in memory, and data then points at row
// 0, the last one stored. Nothing is bounds-checked here, so callers limit x and y first.
template <typename Pixel>
Pixel& At(const PF_LayerDef& f, long x, long y) {
    char* base = reinterpret_cast<char*>(f.data);
    return *reinterpret_cast<Pixel*>(base + y * static_cast<long>(f.rowbytes) +
                                     x * static_cast<long>(sizeof(Pixel)));
}

// x and y count from pixel centre to pixel centre, so 2.0 is exactly pixel 2. Beyond the outermost
// centres the result is fully transparent, with no fading at the edge.
template <typename Pixel>
Pixel Bilinear(const PF_LayerDef& src, double x, double y) {
    if (x < 0 || y < 0 || x > src.width - 1.0 || y > src.height - 1.0) return Pixel{};
    const long x0 = static_cast<long>(std::floor(x));
    const long y0 = static_cast<long>(std::floor(y));
    // At the last column x0 + 1 would lie outside the frame. With width 10 and x = 9, x0 and x1
    // are both 9 and fx is 0, so reading the same pixel twice changes nothing.
    const long x1 = std::min<long>(x0 + 1, src.width - 1);
    const long y1 = std::min<long>(y0 + 1, src.height - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    Pixel out{};
    for (int i = 0; i < 4; ++i) {
        const double p00 = Get(At<Pixel>(src, x0, y0), i);
        const double p10 = Get(At<Pixel>(src, x1, y0), i);
        const double p01 = Get(At<Pixel>(src, x0, y1), i);
        const double p11 = Get(At<Pixel>(src, x1, y1), i);
        const double top = p00 + (p10 - p00) * fx;
        const double bottom = p01 + (p11 - p01) * fx;
        double v = top + (bottom - top) * fy;
        // Float colours keep their range; everything else is clamped.
        if (!kIsFloat<Pixel> || i == 0) v = std::clamp(v, 0.0, kFullScale<Pixel>);
        Set(out, i, v);  // integer channels truncate
    }
    return out;
}

template <typename Pixel>
Pixel Nearest(const PF_LayerDef& src, double x, double y) {
    // std::round sends halves away from zero, so -0.5 becomes -1 and is rejected while -0.4 still
    // gives pixel 0. Samples thus reach almost half a pixel past the outermost centres, where
    // Bilinear already returns transparent.
    const double ix = std::round(x);
    const double iy = std::round(y);
    if (ix < 0 || iy < 0 || ix >= src.width || iy >= src.height) return Pixel{};
    return At<Pixel>(src, static_cast<long>(ix), static_cast<long>(iy));
}

// Source over destination, with colours not premultiplied: each colour is weighted by its coverage
// and the sum divided by the resulting alpha. Red 200 at opacity 0.5 over red 100, both with alpha
// 255, gives sa 0.5, outA 1 and red 50 + 100 = 150.
template <typename Pixel>
void Blend(Pixel* dst, const Pixel& s, double opacity) {
    if (dst == nullptr || opacity <= 0) return;
    const double fs = kFullScale<Pixel>;
    const double sa = std::clamp(Get(s, 0) / fs * opacity, 0.0, 1.0);
    const double da = std::clamp(Get(*dst, 0) / fs, 0.0, 1.0);
    const double k = 1.0 - sa;
    const double outA = da * k + sa;
    double out[4] = {outA, 0, 0, 0};
    for (int i = 1; i < 4; ++i) {
        // With almost no resulting alpha the colours stay 0, which avoids dividing by zero.
        if (outA > 1e-8) out[i] = (Get(*dst, i) / fs * da * k + Get(s, i) / fs * sa) / outA;
    }
    for (int i = 0; i < 4; ++i) {
        double v = out[i];
        if (!kIsFloat<Pixel> || i == 0) v = std::clamp(v, 0.0, 1.0);
        // Set truncates, so adding 0.5 rounds integer channels to the nearest value.
        Set(*dst, i, kIsFloat<Pixel> ? v : v * fs + 0.5);
    }
}

inline bool Inside(const PointD* poly, std::size_t n, double px, double py) {
    if (n < 3) return false;
    bool inside = false;
    std::size_t j = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // An edge counts only if its ends lie on different sides of py. That skips horizontal
        // edges, so yj - yi is never zero, and counts an edge chain passing through a vertex once.
        // The strict px < xc puts left edges in and right edges out: in a square from 0 to 10, (0,
        // 5) crosses only the edge at 10 and is inside.
        if ((yi > py) != (yj > py)) {
            const double xc = (py - yi) * (xj - xi) / (yj - yi) + xi;
            if (px < xc) inside = !inside;
        }
        j = i;
    }
    return inside;
}

// Casting a double beyond the range of long is undefined, and long may have only 32 bits, so
// values are capped first. NaN fails both comparisons and would reach the cast; callers rule it
// out beforehand.
inline long Saturate(double v) {
    if (v <= -2147483648.0) return -2147483647L - 1;
    if (v >= 2147483647.0) return 2147483647L;
    return static_cast<long>(v);
}

struct Bounds {
    double minX, minY, maxX, maxY;
};

inline Bounds BoundsOf(const PointD* poly, std::size_t n) {
    Bounds b{poly[0].x, poly[0].y, poly[0].x, poly[0].y};
    for (std::size_t i = 0; i < n; ++i) {
        b.minX = std::min(b.minX, poly[i].x);
        b.minY = std::min(b.minY, poly[i].y);
        b.maxX = std::max(b.maxX, poly[i].x);
        b.maxY = std::max(b.maxY, poly[i].y);
    }
    return b;
}

inline bool Usable(const PF_LayerDef& f) {
    return f.data != nullptr && f.width > 0 && f.height > 0;
}

inline bool Finite(const RegionSettings& s, const PointD* poly, std::size_t n) {
    for (double v : {s.positionX, s.positionY, s.anchorX, s.anchorY, s.scaleX, s.scaleY, s.rotation,
                     s.opacity}) {
        if (!std::isfinite(v)) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(poly[i].x) || !std::isfinite(poly[i].y)) return false;
    }
    return true;
}

// Draws the region; the source-area cut is Cut below.
template <typename Pixel>
bool Render(const PF_LayerDef& src, int quality, const RegionSettings& st, const PointD* poly,
            std::size_t n, const PF_LayerDef& dst) {
    if (!st.enabled || n < 3) return false;
    // Missing frames and non-finite values draw nothing.
    if (!Usable(src) || !Usable(dst) || !Finite(st, poly, n)) return true;
    const Bounds b = BoundsOf(poly, n);
    const corvane::SinCos turn = corvane::PortableSinCos(st.rotation);
    const double c = turn.cos;
    const double s = turn.sin;
    const double tx = st.anchorX + st.positionX;
    const double ty = st.anchorY + st.positionY;
    const double cx[4] = {b.minX, b.maxX, b.minX, b.maxX};
    const double cy[4] = {b.minY, b.minY, b.maxY, b.maxY};
    double loX = INFINITY, hiX = -INFINITY, loY = INFINITY, hiY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const double dx = (cx[i] - st.anchorX) * st.scaleX;
        const double dy = (cy[i] - st.anchorY) * st.scaleY;
        const double X = dx * c - dy * s + tx;
        const double Y = dx * s + dy * c + ty;
        // Finite settings can still overflow to infinity, and infinity minus infinity is NaN,
        // which Saturate cannot take.
        if (std::isnan(X) || std::isnan(Y)) return true;
        loX = std::min(loX, X);
        hiX = std::max(hiX, X);
        loY = std::min(loY, Y);
        hiY = std::max(hiY, Y);
    }
    const long x0 = std::max(0L, Saturate(std::floor(loX)));
    const long x1 = std::min<long>(Saturate(std::ceil(hiX)), dst.width);
    const long y0 = std::max(0L, Saturate(std::floor(loY)));
    const long y1 = std::min<long>(Saturate(std::ceil(hiY)), dst.height);
    // The box above uses the true scale and so collapses with it, but the mapping back divides by
    // the scale, so a value close to zero is replaced by 1.
    const double sx = std::fabs(st.scaleX) < 1e-8 ? 1.0 : st.scaleX;
    const double sy = std::fabs(st.scaleY) < 1e-8 ? 1.0 : st.scaleY;
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            // Keep the order of operations: subtracting tx in one step could round differently,
            // and results are compared byte for byte.
            const double u = (x + 0.5) - st.anchorX - st.positionX;
            const double v = (y + 0.5) - st.anchorY - st.positionY;
            const double srcX = (u * c + v * s) / sx + st.anchorX;
            const double srcY = (v * c - u * s) / sy + st.anchorY;
            if (srcX < b.minX || srcX > b.maxX || srcY < b.minY || srcY > b.maxY) continue;
            if (!Inside(poly, n, srcX, srcY)) continue;
            // Subtracting 0.5 turns pixel coordinates, whose centres lie at halves, into the
            // centre-to-centre ones the samplers take.
            const Pixel sample = quality == 1 ? Nearest<Pixel>(src, srcX - 0.5, srcY - 0.5)
                                              : Bilinear<Pixel>(src, srcX - 0.5, srcY - 0.5);
            Blend(&At<Pixel>(dst, x, y), sample, st.opacity);
        }
    }
    return true;
}

// Clears the pixels whose centres lie inside the untransformed outline.
template <typename Pixel>
bool Cut(const RegionSettings& st, const PointD* poly, std::size_t n, const PF_LayerDef& dst) {
    if (!st.enabled || n < 3) return false;
    if (!Usable(dst)) return true;
    for (std::size_t i = 0; i < n; ++i) {
        // Only the outline and the enabled flag matter here; position, scale, rotation and opacity
        // are not read, so they need no finite check.
        if (!std::isfinite(poly[i].x) || !std::isfinite(poly[i].y)) return true;
    }
    const Bounds b = BoundsOf(poly, n);
    const long x0 = std::max(0L, Saturate(std::floor(b.minX)));
    const long x1 = std::min<long>(Saturate(std::ceil(b.maxX)), dst.width);
    const long y0 = std::max(0L, Saturate(std::floor(b.minY)));
    const long y1 = std::min<long>(Saturate(std::ceil(b.maxY)), dst.height);
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            if (Inside(poly, n, x + 0.5, y + 0.5)) At<Pixel>(dst, x, y) = Pixel{};
        }
    }
    return true;
}

}  // namespace corvane::reference
