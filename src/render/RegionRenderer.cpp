// The region renderer. Every destination pixel of the moved region's box is
// mapped back into the source, tested against the outline, sampled and blended.
//
// The plain inside test walks every edge for every pixel. Instead, each
// destination row is scanned once against the outline mapped forward into
// destination space: its crossings split the row into spans that are wholly
// inside or outside. Rounding in the exact test, in the inverse mapping and in
// the forward-mapped outline can only matter within a small distance of an
// edge, so pixels that close to an edge are decided by the exact test on the
// mapped point, exactly as the plain algorithm does. Everything else follows
// the span parity, which then equals the exact test's answer, so the pixels are
// identical to the plain algorithm's.
#include "render/RegionRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "render/OutlineScan.h"
#include "render/PortableTrig.h"
#include "render/RegionRendererPaths.h"
#include "render/RenderChoices.h"
#include "render/loops/PixelKernels.h"
#include "render/loops/PixelLoop.h"
#include "render/loops/PixelLoopTargets.h"

namespace corvane {

namespace {

constexpr double kRoundoff = 0x1p-53;
// Coordinates within these magnitudes (or zero) keep every product and
// quotient of the inside tests clear of overflow and underflow, which the
// rounding bounds below rely on.
constexpr double kLargestSafe = 0x1p400;
constexpr double kSmallestSafe = 0x1p-400;
// Spans are only trusted while the rounding margin stays far below a pixel.
constexpr double kLargestMargin = 1.0 / 16.0;

// floor/ceil results are turned into 32-bit integers by saturating.
A_long SaturateToLong(double v) {
    if (v <= static_cast<double>(std::numeric_limits<A_long>::min())) {
        return std::numeric_limits<A_long>::min();
    }
    if (v >= static_cast<double>(std::numeric_limits<A_long>::max())) {
        return std::numeric_limits<A_long>::max();
    }
    return static_cast<A_long>(v);
}

// Pixels from floor(lo) up to but excluding ceil(hi), clipped to the `size`
// pixels from `first` on.
PixelRange CoveredPixels(double lo, double hi, A_long first, A_long size) {
    if (std::isnan(lo) || std::isnan(hi)) return {0, 0};
    const A_long last = SaturateToLong(static_cast<double>(first) + static_cast<double>(size));
    const A_long begin = std::max<A_long>(first, SaturateToLong(FloorWhole(lo)));
    const A_long end = std::min<A_long>(SaturateToLong(CeilWhole(hi)), last);
    return {begin, std::max(begin, end)};
}

bool IsFinite(PointD p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool AllFinite(PolygonView polygon) {
    return std::all_of(polygon.begin(), polygon.end(), [](PointD p) { return IsFinite(p); });
}

bool TransformFinite(const RegionSettings& s) {
    for (double v : {s.positionX, s.positionY, s.anchorX, s.anchorY, s.scaleX, s.scaleY, s.rotation,
                     s.opacity}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

bool SafeMagnitude(double v) {
    const double a = std::fabs(v);
    return a == 0.0 || (a >= kSmallestSafe && a <= kLargestSafe);
}

// Largest coordinate magnitude, or infinity when any coordinate is outside
// the safe range.
double OutlineMagnitude(PolygonView polygon) {
    double m = 0.0;
    for (const PointD& p : polygon) {
        if (!SafeMagnitude(p.x) || !SafeMagnitude(p.y)) {
            return std::numeric_limits<double>::infinity();
        }
        m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
    }
    return m;
}

// How far the exact inside test's crossing can be off through rounding, for
// an outline of magnitude m and a point within its bounds.
double InsideTestError(double magnitude) {
    return 32.0 * kRoundoff * magnitude + 0x1p-600;
}

// How far a computed crossing of the scan can be off, for an outline of
// magnitude m scanned over rows of magnitude up to d.
double ScanCrossingError(double magnitude, double extent) {
    return 16.0 * kRoundoff * (magnitude + extent);
}

// ---------------------------------------------------------------------------
// The region's mapping from destination pixels back to source points.

struct InverseMap {
    double anchorX;
    double anchorY;
    double positionX;
    double positionY;
    double c;
    double s;
    double sx;  // divisors: a scale below 1e-8 in magnitude counts as 1
    double sy;
};

InverseMap MakeInverseMap(const RegionSettings& settings) {
    const auto divisor = [](double scale) { return std::fabs(scale) < 1e-8 ? 1.0 : scale; };
    const SinCos turn = PortableSinCos(settings.rotation);
    return {settings.anchorX, settings.anchorY, settings.positionX,       settings.positionY,
            turn.cos,         turn.sin,         divisor(settings.scaleX), divisor(settings.scaleY)};
}

// A source point mapped forward into destination pixels, scaled by
// (scaleX, scaleY) about the anchor, turned and moved.
PointD MapForward(const InverseMap& m, double scaleX, double scaleY, PointD p) {
    const double dx = (p.x - m.anchorX) * scaleX;
    const double dy = (p.y - m.anchorY) * scaleY;
    return {dx * m.c - dy * m.s + (m.anchorX + m.positionX),
            dx * m.s + dy * m.c + (m.anchorY + m.positionY)};
}

// The destination box: the outline's bounds mapped forward with the scales as
// stored, in layer pixels, clipped to the frame.
struct Box {
    PixelRange cols;
    PixelRange rows;
    bool Empty() const { return cols.begin >= cols.end || rows.begin >= rows.end; }
};

// The layer pixels a frame covers whose first pixel lies at (left, top).
struct FrameArea {
    A_long left;
    A_long top;
    A_long width;
    A_long height;
};

Box DestinationBox(const RegionSettings& st, const PolygonBounds& b, const InverseMap& map,
                   const FrameArea& dst) {
    const PointD corners[4] = {
        {b.minX, b.minY}, {b.maxX, b.minY}, {b.minX, b.maxY}, {b.maxX, b.maxY}};
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const PointD& corner : corners) {
        const PointD d = MapForward(map, st.scaleX, st.scaleY, corner);
        // Overflowing magnitudes can cancel into NaN: such a box is empty.
        if (std::isnan(d.x) || std::isnan(d.y)) return {{0, 0}, {0, 0}};
        minX = std::min(minX, d.x);
        maxX = std::max(maxX, d.x);
        minY = std::min(minY, d.y);
        maxY = std::max(maxY, d.y);
    }
    return {CoveredPixels(minX, maxX, dst.left, dst.width),
            CoveredPixels(minY, maxY, dst.top, dst.height)};
}

// The portable pixel loop: two-lane doubles on x86-64, plain code elsewhere.
namespace narrow {
#include "render/loops/RegionPixelLoop.inc"
}  // namespace narrow

// Whether a value is a whole multiple of `step` (a power of two) within
// +-2^30: sums of a few such values and of pixel centres stay exact in double.
bool OnGrid(double v, double step) {
    return std::fabs(v) <= 0x1p30 && FloorWhole(v / step) == v / step;
}

// Whether the inverse mapping is an exact move by whole pixels: no turn, both
// divisors 1, whole positions and anchors on whole or half pixels. Then
//   srcX = ((((x + 0.5) - anchorX) - positionX) * 1 + v * 0) / 1 + anchorX
// takes only values on the half-pixel grid far below 2^52, so every step is
// exact and srcX - 0.5 is the whole number x - positionX; the same for y. The
// bilinear fractions are then exactly zero and the nearest pixel is that one.
bool IsWholeShift(const InverseMap& m) {
    return m.c == 1.0 && m.s == 0.0 && m.sx == 1.0 && m.sy == 1.0 && OnGrid(m.positionX, 1.0) &&
           OnGrid(m.positionY, 1.0) && OnGrid(m.anchorX, 0.5) && OnGrid(m.anchorY, 0.5);
}

template <typename Pixel>
class RegionPainter {
  public:
    RegionPainter(DrawGroupsFn<Pixel> drawGroups, DrawPixelsFn<Pixel> drawRun,
                  DrawPixelsFn<Pixel> testPixel, const PF_LayerDef& src,
                  const FramePlacement& place, const RegionSettings& settings, PolygonView polygon,
                  const PolygonBounds& bounds, const InverseMap& map, const PF_LayerDef& dst)
        : drawGroups_(drawGroups),
          drawRun_(drawRun),
          testPixel_(testPixel),
          polygon_(polygon),
          map_(map),
          dst_(dst),
          dstTop_(place.outputTop) {
        job_.src = src;
        job_.dstLeft = place.outputLeft;
        job_.placed = !IsWholeLayer(place, src);
        job_.place = SourcePlacement{place.inputLeft, place.inputTop, place.layer};
        job_.bounds = bounds;
        job_.divisors = Double2{map.sx, map.sy};
        job_.anchor = Double2{map.anchorX, map.anchorY};
        job_.positionX = map.positionX;
        job_.c = map.c;
        job_.s = map.s;
        job_.opacity = settings.opacity;
        job_.wholeShift = IsWholeShift(map);
        if (job_.wholeShift) {
            job_.shiftX = static_cast<A_long>(map.positionX);
            job_.shiftY = static_cast<A_long>(map.positionY);
        }
    }

    // Pixels whose centres map inside the outline (only the bounds are checked):
    // whole groups on the vector loop, the rest on the portable one.
    void DrawRun(A_long y, A_long begin, A_long end) {
        BeginRow(y);
        if (drawGroups_ != nullptr) begin = drawGroups_(job_, begin, end);
        if (begin < end) drawRun_(job_, polygon_, begin, end);
    }

    // A pixel decided by the exact inside test.
    void TestAndDraw(A_long y, A_long x) {
        BeginRow(y);
        testPixel_(job_, polygon_, x, x + 1);
    }

  private:
    void BeginRow(A_long y) {
        if (y == row_) return;
        row_ = y;
        const double v = ((y + 0.5) - map_.anchorY) - map_.positionY;
        job_.vc = v * map_.c;
        job_.vs = v * map_.s;
        job_.row = PixelAt<Pixel>(dst_, 0, y - dstTop_);
        job_.y = y;
    }

    DrawGroupsFn<Pixel> drawGroups_;
    DrawPixelsFn<Pixel> drawRun_;
    DrawPixelsFn<Pixel> testPixel_;
    PolygonView polygon_;
    InverseMap map_;
    const PF_LayerDef& dst_;
    A_long dstTop_;
    RowJob<Pixel> job_{};
    A_long row_ = -1;
};

// The margin, in destination pixels, within which rounding could make the
// exact test disagree with the forward-mapped outline's parity; infinity when
// the magnitudes leave the range in which the bound holds.
double RenderMargin(const InverseMap& m, double outlineMagnitude, std::span<const PointD> mapped,
                    const Box& box) {
    const double mappedMagnitude = OutlineMagnitude(mapped);
    const double anchor = std::max(std::fabs(m.anchorX), std::fabs(m.anchorY));
    const double position = std::max(std::fabs(m.positionX), std::fabs(m.positionY));
    const double extent =
        std::max({std::fabs(double(box.cols.begin)), std::fabs(double(box.cols.end)),
                  std::fabs(double(box.rows.begin)), std::fabs(double(box.rows.end))}) +
        1.0;
    const double stretch = std::max(std::fabs(m.sx), std::fabs(m.sy));
    const double shrink = std::min(std::fabs(m.sx), std::fabs(m.sy));
    // Rounding of the mapped source point against the exact inverse mapping.
    const double pointError =
        32.0 * kRoundoff * ((extent + anchor + position) / shrink + outlineMagnitude + anchor);
    // Rounding of the forward-mapped outline against the exact forward mapping.
    const double outlineError =
        16.0 * kRoundoff *
        (stretch * (outlineMagnitude + anchor) + anchor + position + mappedMagnitude);
    const double margin = outlineError +
                          1.01 * stretch * (InsideTestError(outlineMagnitude) + pointError) +
                          ScanCrossingError(mappedMagnitude, extent);
    return 2.0 * margin;
}

template <typename Pixel>
void PaintRegion(DrawGroupsFn<Pixel> drawGroups, DrawPixelsFn<Pixel> drawRun,
                 DrawPixelsFn<Pixel> testPixel, const PF_LayerDef& src, const FramePlacement& place,
                 const RegionSettings& settings, PolygonView polygon, const PolygonBounds& bounds,
                 const InverseMap& map, const Box& box, PF_LayerDef& dst) {
    RegionPainter<Pixel> painter(drawGroups, drawRun, testPixel, src, place, settings, polygon,
                                 bounds, map, dst);
    const auto plain = [&] {
        for (A_long y = box.rows.begin; y < box.rows.end; ++y) {
            for (A_long x = box.cols.begin; x < box.cols.end; ++x) painter.TestAndDraw(y, x);
        }
    };
    const double magnitude = OutlineMagnitude(polygon);
    if (!std::isfinite(magnitude)) return plain();
    try {
        ScanScratch scratch(polygon.size());
        // The outline in destination pixels, through the exact inverse of the
        // per-pixel mapping (with the same stand-in divisors for tiny scales).
        std::vector<PointD> mapped(polygon.size());
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            mapped[i] = MapForward(map, map.sx, map.sy, polygon[i]);
        }
        const double margin = RenderMargin(map, magnitude, mapped, box);
        if (!(margin <= kLargestMargin)) return plain();
        ScanOutline(
            mapped, margin, box.rows, box.cols, scratch,
            [&](A_long y, A_long begin, A_long end) { painter.DrawRun(y, begin, end); },
            [&](A_long y, A_long x) { painter.TestAndDraw(y, x); });
    } catch (const std::bad_alloc&) {
        // Buffers are made before any pixel is written, so starting over is safe.
        plain();
    }
}

template <typename Pixel, typename Channel>
bool RenderRegionPlacedOn(PixelPath path, const PF_LayerDef& src, const FramePlacement& place,
                          int quality, const RegionSettings& settings, PolygonView polygon,
                          PF_LayerDef& dst) {
    static_assert(std::is_same_v<Channel, typename PixelTraits<Pixel>::Channel>);
    if (!PixelPathAvailable(path)) return false;
    if (!settings.enabled || polygon.size() < 3) return false;
    const PolygonBounds bounds = ComputePolygonBounds(polygon);
    if (!bounds.valid) return false;
    // A missing frame, a non-finite transform or outline, or an opacity that
    // blends nothing: processed, nothing drawn.
    if (!FrameHasPixels(src) || !FrameHasPixels(dst) || !TransformFinite(settings) ||
        !AllFinite(polygon) || !(settings.opacity > 0.0)) {
        return true;
    }
    const InverseMap map = MakeInverseMap(settings);
    const Box box = DestinationBox(settings, bounds, map,
                                   {place.outputLeft, place.outputTop, dst.width, dst.height});
    if (box.Empty()) return true;
    // The portable loop for pixels decided by the exact inside test and for
    // what the vector loop leaves of a run.
    const bool nearest = quality == kDraftQuality;
    const DrawPixelsFn<Pixel> drawRun =
        nearest ? narrow::DrawPixels<Pixel, true, false> : narrow::DrawPixels<Pixel, false, false>;
    const DrawPixelsFn<Pixel> testPixel =
        nearest ? narrow::DrawPixels<Pixel, true, true> : narrow::DrawPixels<Pixel, false, true>;
    DrawGroupsFn<Pixel> drawGroups = nullptr;
    // The vector loops read whole frames at the layer's origin only.
    const VectorLoopTable* loops = IsWholeLayer(place, src) ? LoopsFor(path) : nullptr;
    if (loops) {
        const GroupLoops<Pixel>& forPixel = loops->For<Pixel>();
        drawGroups = nearest ? forPixel.nearest : forPixel.bilinear;
    }
    PaintRegion<Pixel>(drawGroups, drawRun, testPixel, src, place, settings, polygon, bounds, map,
                       box, dst);
    return true;
}

}  // namespace

template <typename Pixel, typename Channel>
bool RenderRegionWithPolygonOn(PixelPath path, const PF_LayerDef& src, int /*compositeMode*/,
                               int quality, const RegionSettings& settings, PolygonView polygon,
                               PF_LayerDef& dst) {
    return RenderRegionPlacedOn<Pixel, Channel>(path, src, WholeLayerPlacement(src), quality,
                                                settings, polygon, dst);
}

template <typename Pixel, typename Channel>
bool RenderRegionWithPolygon(const PF_LayerDef& src, int compositeMode, int quality,
                             const RegionSettings& settings, PolygonView polygon,
                             PF_LayerDef& dst) {
    return RenderRegionWithPolygonOn<Pixel, Channel>(PixelPath::Automatic, src, compositeMode,
                                                     quality, settings, polygon, dst);
}

template <typename Pixel, typename Channel>
bool RenderRegionPlaced(const PF_LayerDef& src, const FramePlacement& place, int quality,
                        const RegionSettings& settings, PolygonView polygon, PF_LayerDef& dst) {
    return RenderRegionPlacedOn<Pixel, Channel>(PixelPath::Automatic, src, place, quality, settings,
                                                polygon, dst);
}

namespace {

// Where a region lands within `area` (layer pixels), with its outline's
// bounds; false when it draws nothing there.
bool LandingWithin(const RegionSettings& settings, PolygonView polygon, const PF_LRect& area,
                   PolygonBounds& bounds, Box& box) {
    if (!settings.enabled || polygon.size() < 3) return false;
    bounds = ComputePolygonBounds(polygon);
    if (!bounds.valid || !TransformFinite(settings) || !AllFinite(polygon) ||
        !(settings.opacity > 0.0)) {
        return false;
    }
    const double width = static_cast<double>(area.right) - area.left;
    const double height = static_cast<double>(area.bottom) - area.top;
    if (!(width > 0.0 && height > 0.0)) return false;
    box = DestinationBox(settings, bounds, MakeInverseMap(settings),
                         {area.left, area.top, SaturateToLong(width), SaturateToLong(height)});
    return !box.Empty();
}

}  // namespace

PF_LRect RegionInputNeed(const RegionSettings& settings, PolygonView polygon,
                         const PF_LRect& area) {
    PolygonBounds b{};
    Box box{};
    if (!LandingWithin(settings, polygon, area, b, box)) return {0, 0, 0, 0};
    // Every mapped point lies within the outline's bounds, and both samplers
    // read at most one pixel beyond the point they are given.
    return {SaturateToLong(FloorWhole(b.minX) - 1.0), SaturateToLong(FloorWhole(b.minY) - 1.0),
            SaturateToLong(CeilWhole(b.maxX) + 1.0), SaturateToLong(CeilWhole(b.maxY) + 1.0)};
}

PF_LRect RegionDrawBounds(const RegionSettings& settings, PolygonView polygon,
                          const PF_LRect& area) {
    PolygonBounds b{};
    Box box{};
    if (!LandingWithin(settings, polygon, area, b, box)) return {0, 0, 0, 0};
    return {box.cols.begin, box.rows.begin, box.cols.end, box.rows.end};
}

template <typename Pixel>
bool ClearRegionSourceArea(const RegionSettings& settings, PolygonView polygon, PF_LayerDef& dst) {
    return ClearRegionSourceAreaPlaced<Pixel>(settings, polygon, 0, 0, dst);
}

template <typename Pixel>
bool ClearRegionSourceAreaPlaced(const RegionSettings& settings, PolygonView polygon,
                                 A_long dstLeft, A_long dstTop, PF_LayerDef& dst) {
    if (!settings.enabled || polygon.size() < 3) return false;
    const PolygonBounds b = ComputePolygonBounds(polygon);
    if (!b.valid) return false;
    if (!FrameHasPixels(dst) || !AllFinite(polygon)) return true;
    const Box box{CoveredPixels(b.minX, b.maxX, dstLeft, dst.width),
                  CoveredPixels(b.minY, b.maxY, dstTop, dst.height)};
    if (box.Empty()) return true;
    // Positions are layer pixels; the frame's first pixel is (dstLeft, dstTop).
    const auto clear = [&](A_long y, A_long begin, A_long end) {
        Pixel* row = PixelAt<Pixel>(dst, 0, y - dstTop);
        std::fill(row + (begin - dstLeft), row + (end - dstLeft), Pixel{});
    };
    const auto testAndClear = [&](A_long y, A_long x) {
        if (PointInPolygon(polygon, x + 0.5, y + 0.5)) {
            *PixelAt<Pixel>(dst, x - dstLeft, y - dstTop) = Pixel{};
        }
    };
    const auto plain = [&] {
        for (A_long y = box.rows.begin; y < box.rows.end; ++y) {
            for (A_long x = box.cols.begin; x < box.cols.end; ++x) testAndClear(y, x);
        }
    };
    // Pixel centres are exact here, so only the inside test and the scan round.
    const double magnitude = OutlineMagnitude(polygon);
    const double extent =
        std::max(std::fabs(double(box.cols.end)), std::fabs(double(box.rows.end))) + 1.0;
    const double margin = 2.0 * (InsideTestError(magnitude) + ScanCrossingError(magnitude, extent));
    if (!(margin <= kLargestMargin)) {
        plain();
        return true;
    }
    try {
        ScanScratch scratch(polygon.size());
        ScanOutline(polygon, margin, box.rows, box.cols, scratch, clear, testAndClear);
    } catch (const std::bad_alloc&) {
        plain();
    }
    return true;
}

template bool RenderRegionWithPolygonOn<PF_Pixel, unsigned char>(PixelPath, const PF_LayerDef&, int,
                                                                 int, const RegionSettings&,
                                                                 PolygonView, PF_LayerDef&);
template bool RenderRegionWithPolygonOn<PF_Pixel16, unsigned short>(PixelPath, const PF_LayerDef&,
                                                                    int, int, const RegionSettings&,
                                                                    PolygonView, PF_LayerDef&);
template bool RenderRegionWithPolygonOn<PF_PixelFloat, float>(PixelPath, const PF_LayerDef&, int,
                                                              int, const RegionSettings&,
                                                              PolygonView, PF_LayerDef&);
template bool RenderRegionWithPolygon<PF_Pixel, unsigned char>(const PF_LayerDef&, int, int,
                                                               const RegionSettings&, PolygonView,
                                                               PF_LayerDef&);
template bool RenderRegionWithPolygon<PF_Pixel16, unsigned short>(const PF_LayerDef&, int, int,
                                                                  const RegionSettings&,
                                                                  PolygonView, PF_LayerDef&);
template bool RenderRegionWithPolygon<PF_PixelFloat, float>(const PF_LayerDef&, int, int,
                                                            const RegionSettings&, PolygonView,
                                                            PF_LayerDef&);
template bool RenderRegionPlaced<PF_Pixel, unsigned char>(const PF_LayerDef&, const FramePlacement&,
                                                          int, const RegionSettings&, PolygonView,
                                                          PF_LayerDef&);
template bool RenderRegionPlaced<PF_Pixel16, unsigned short>(const PF_LayerDef&,
                                                             const FramePlacement&, int,
                                                             const RegionSettings&, PolygonView,
                                                             PF_LayerDef&);
template bool RenderRegionPlaced<PF_PixelFloat, float>(const PF_LayerDef&, const FramePlacement&,
                                                       int, const RegionSettings&, PolygonView,
                                                       PF_LayerDef&);
template bool ClearRegionSourceAreaPlaced<PF_Pixel>(const RegionSettings&, PolygonView, A_long,
                                                    A_long, PF_LayerDef&);
template bool ClearRegionSourceAreaPlaced<PF_Pixel16>(const RegionSettings&, PolygonView, A_long,
                                                      A_long, PF_LayerDef&);
template bool ClearRegionSourceAreaPlaced<PF_PixelFloat>(const RegionSettings&, PolygonView, A_long,
                                                         A_long, PF_LayerDef&);
template bool ClearRegionSourceArea<PF_Pixel>(const RegionSettings&, PolygonView, PF_LayerDef&);
template bool ClearRegionSourceArea<PF_Pixel16>(const RegionSettings&, PolygonView, PF_LayerDef&);
template bool ClearRegionSourceArea<PF_PixelFloat>(const RegionSettings&, PolygonView,
                                                   PF_LayerDef&);

}  // namespace corvane
