// The layer as a render command is handed it: what the host has done to the
// layer before the effect sees it. The host applies a layer's masks before
// its effects (a mask in Add mode cuts the layer to its outline and crops the
// input's rectangles to its bounds), and during field rendering it may fill
// the lines of the other field with garbage for an effect that declared
// itself pixel independent.
#include <algorithm>
#include <cmath>

#include "Internal.h"

namespace hostsim {

namespace {

// Even-odd test of a point against a closed outline of straight edges.
bool Inside(const std::vector<PF_PathVertex>& outline, double x, double y) {
    bool in = false;
    const std::size_t n = outline.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = outline[i].x, yi = outline[i].y;
        const double xj = outline[j].x, yj = outline[j].y;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
    const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return (r.right > r.left && r.bottom > r.top) ? r : PF_LRect{0, 0, 0, 0};
}

A_long Clamp(double v, A_long lo, A_long hi) {
    if (!(v > lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return static_cast<A_long>(v);
}

}  // namespace

Color Host::FieldGarbage(A_long x, A_long y, Depth depth) {
    const double f = FullScale(depth);
    return ((x + y) % 2 == 0) ? Color{f, f, 0, f} : Color{f, 0, f, 0};
}

Color Host::EarlierEffectEdge(Depth depth) {
    // Whole channel values at every depth, so the frames hold it exactly.
    const double f = FullScale(depth);
    const auto whole = [depth](double v) { return depth == Depth::kFloat ? v : std::round(v); };
    return Color{whole(f / 2), whole(f / 4), whole(f / 2), whole(f / 8)};
}

PF_Field Host::Impl::FieldForEffect() const {
    const bool claims = (declaredOutFlags.load() & values::kOutFlagPixIndependent) != 0;
    return claims ? field : PF_Field_FRAME;
}

void Host::Impl::HandLayerLocked(detail::Ctx& ctx, detail::HostTime t,
                                 PF_Field garbageField) const {
    const Frame& base = LayerAt(ctx.downsample);
    const PF_LRect bounds = detail::Bounds(base);
    const double n = static_cast<double>(ctx.downsample);

    // The closed Add masks at this time, in full-resolution layer pixels.
    std::vector<std::vector<PF_PathVertex>> adds;
    for (const auto& m : masks) {
        if (m.deleted || !m.closed || m.mode != MaskMode::kAdd) continue;
        std::vector<PF_PathVertex> v = MaskAtLocked(m, t);
        if (v.size() >= 3) adds.push_back(std::move(v));
    }

    PF_LRect max = bounds;
    if (!adds.empty()) {
        // The masks' bounds in the handed pixels: reduced pixel i is layer
        // pixel n i, kept when its centre lies inside a mask.
        double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        for (const auto& v : adds) {
            for (const auto& p : v) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
        max = Intersect(max, PF_LRect{Clamp(std::floor(minX / n), 0, bounds.right),
                                      Clamp(std::floor(minY / n), 0, bounds.bottom),
                                      Clamp(std::ceil(maxX / n), 0, bounds.right),
                                      Clamp(std::ceil(maxY / n), 0, bounds.bottom)});
    }
    if (inputCrop) max = Intersect(max, *inputCrop);

    const bool cut = !adds.empty() || inputCrop;
    const bool garbage = garbageField == PF_Field_UPPER || garbageField == PF_Field_LOWER;
    const A_long g = earlierGrowth;
    ctx.handedOrigin = g;
    ctx.handedMax = max;
    if (!cut && !garbage && g == 0) {
        ctx.handed = &base;
        return;
    }
    auto own = std::make_shared<Frame>(base);
    if (cut) {
        const Color clear{};
        for (A_long y = 0; y < own->height(); ++y) {
            for (A_long x = 0; x < own->width(); ++x) {
                bool keep = x >= max.left && x < max.right && y >= max.top && y < max.bottom;
                if (keep && !adds.empty()) {
                    const double cx = n * x + 0.5, cy = n * y + 0.5;
                    keep = std::any_of(adds.begin(), adds.end(),
                                       [&](const auto& v) { return Inside(v, cx, cy); });
                }
                if (!keep) own->Set(x, y, clear);
            }
        }
    }
    if (g > 0) {
        // The earlier effect's output: the layer at (g, g), its own pixels in
        // the border it added around what the layer held.
        ctx.handedMax = max = PF_LRect{max.left - g, max.top - g, max.right + g, max.bottom + g};
        auto grown =
            std::make_shared<Frame>(own->width() + 2 * g, own->height() + 2 * g, own->depth());
        const Color edge = Host::EarlierEffectEdge(own->depth());
        for (A_long y = max.top; y < max.bottom; ++y)
            for (A_long x = max.left; x < max.right; ++x)
                if (x < 0 || y < 0 || x >= own->width() || y >= own->height())
                    grown->Set(x + g, y + g, edge);
        for (A_long y = 0; y < own->height(); ++y)
            for (A_long x = 0; x < own->width(); ++x) grown->Set(x + g, y + g, own->Get(x, y));
        own = std::move(grown);
    }
    if (garbage) {
        // The upper field is lines 0, 2, 4, ...: a render of it may get
        // anything in the odd lines, and the other way round.
        for (A_long y = garbageField == PF_Field_UPPER ? 1 : 0; y < own->height(); y += 2)
            for (A_long x = 0; x < own->width(); ++x)
                own->Set(x, y, Host::FieldGarbage(x, y, own->depth()));
    }
    ctx.handedOwn = own;
    ctx.handed = own.get();
}

}  // namespace hostsim
