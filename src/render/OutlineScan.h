// The row scan of an outline: each row of pixels is split by the outline's
// crossings into runs wholly inside or outside it, so that only the pixels
// near an edge need the exact inside test.
//
// The even-odd parity of a row's crossings gives the inside test's answer for
// every pixel centre farther than `margin` from every edge, as long as
// `margin` covers the rounding of both; pixels within it are handed back to
// be decided by the exact test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "host/HostApi.h"
#include "model/RegionSettings.h"
#include "render/loops/PixelKernels.h"

namespace corvane {

struct PixelRange {
    A_long begin;
    A_long end;  // exclusive
};

struct ScanEdge {
    double yTop;
    double yBottom;  // yTop <= yBottom
    double xTop;     // x at yTop
    double slope;    // dx / dy; unused when the edge is horizontal
    double xMin;
    double xMax;
    A_long rowFirst;  // rows in which the edge can matter
    A_long rowLast;
};

// Buffers of one call, sized up front so that nothing allocates once pixels
// are being written.
struct ScanScratch {
    std::vector<ScanEdge> edges;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> active;
    std::vector<double> crossings;
    std::vector<PixelRange> nearEdge;

    explicit ScanScratch(std::size_t n) {
        edges.reserve(n);
        order.reserve(n);
        active.reserve(n);
        crossings.reserve(n);
        nearEdge.reserve(n);
    }
};

// Index of the first pixel whose centre lies strictly right of `x`, within
// [lo, hi].
inline A_long FirstCentreAfter(double x, A_long lo, A_long hi) {
    const double f = FloorWhole(x - 0.5) + 1.0;
    if (!(f > lo)) return lo;
    if (f >= hi) return hi;
    return static_cast<A_long>(f);
}

// Scans rows x cols of the destination against `outline` (destination
// pixels). Pixels whose centres lie farther than `margin` from every edge are
// classified by the even-odd parity of the row's crossings: runs inside go to
// drawRun(y, begin, end). Pixels within `margin` of an edge go to
// testPixel(y, x), to be decided by the exact test.
template <typename DrawRun, typename TestPixel>
inline void ScanOutline(std::span<const PointD> outline, double margin, PixelRange rows,
                        PixelRange cols, ScanScratch& scratch, DrawRun&& drawRun,
                        TestPixel&& testPixel) {
    auto& edges = scratch.edges;
    edges.clear();
    const std::size_t n = outline.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        PointD a = outline[j];
        PointD b = outline[i];
        if (a.y > b.y) std::swap(a, b);
        ScanEdge e;
        e.yTop = a.y;
        e.yBottom = b.y;
        e.xTop = a.x;
        e.slope = b.y > a.y ? (b.x - a.x) / (b.y - a.y) : 0.0;
        e.xMin = std::min(a.x, b.x);
        e.xMax = std::max(a.x, b.x);
        // Row y has its centre line at y + 0.5; one spare row each side
        // absorbs the rounding of these bounds.
        const double first = CeilWhole(a.y - margin - 0.5) - 1.0;
        const double last = FloorWhole(b.y + margin - 0.5) + 1.0;
        if (last < rows.begin || first >= rows.end) continue;
        e.rowFirst = first <= rows.begin ? rows.begin : static_cast<A_long>(first);
        e.rowLast = last >= rows.end - 1 ? rows.end - 1 : static_cast<A_long>(last);
        edges.push_back(e);
    }
    auto& order = scratch.order;
    order.resize(edges.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&edges](std::uint32_t l, std::uint32_t r) {
        return edges[l].rowFirst < edges[r].rowFirst;
    });

    auto& active = scratch.active;
    auto& crossings = scratch.crossings;
    auto& nearEdge = scratch.nearEdge;
    active.clear();
    std::size_t next = 0;
    for (A_long y = rows.begin; y < rows.end; ++y) {
        while (next < order.size() && edges[order[next]].rowFirst <= y) {
            active.push_back(order[next++]);
        }
        std::erase_if(active, [&edges, y](std::uint32_t i) { return edges[i].rowLast < y; });
        if (active.empty()) {
            if (next == order.size()) break;
            continue;
        }

        const double rowY = y + 0.5;
        crossings.clear();
        nearEdge.clear();
        for (std::uint32_t index : active) {
            const ScanEdge& e = edges[index];
            // The part of the edge within `margin` of the row, widened by
            // `margin` sideways, holds every centre that near the edge.
            const double lo = std::max(e.yTop, rowY - margin);
            const double hi = std::min(e.yBottom, rowY + margin);
            if (!(lo <= hi)) continue;
            double xa = e.xMin;
            double xb = e.xMax;
            if (e.yBottom > e.yTop) {
                xa = e.xTop + (lo - e.yTop) * e.slope;
                xb = e.xTop + (hi - e.yTop) * e.slope;
                if (xa > xb) std::swap(xa, xb);
            }
            if (e.yTop <= rowY && rowY < e.yBottom) {
                crossings.push_back(e.xTop + (rowY - e.yTop) * e.slope);
            }
            const double first = CeilWhole(xa - margin - 0.5);
            const double last = FloorWhole(xb + margin - 0.5);
            if (last < cols.begin || first >= cols.end) continue;
            const A_long begin = first <= cols.begin ? cols.begin : static_cast<A_long>(first);
            const A_long end = last >= cols.end - 1 ? cols.end : static_cast<A_long>(last) + 1;
            nearEdge.push_back({begin, end});
        }

        // Merge the near-edge pixels into disjoint ascending ranges.
        std::sort(nearEdge.begin(), nearEdge.end(),
                  [](PixelRange l, PixelRange r) { return l.begin < r.begin; });
        std::size_t merged = 0;
        for (const PixelRange& r : nearEdge) {
            if (merged > 0 && r.begin <= nearEdge[merged - 1].end) {
                nearEdge[merged - 1].end = std::max(nearEdge[merged - 1].end, r.end);
            } else {
                nearEdge[merged++] = r;
            }
        }
        nearEdge.resize(merged);

        // A closed outline always crosses a row an even number of times.
        std::sort(crossings.begin(), crossings.end());
        std::size_t skip = 0;
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            A_long begin = FirstCentreAfter(crossings[k], cols.begin, cols.end);
            const A_long end = FirstCentreAfter(crossings[k + 1], cols.begin, cols.end);
            while (begin < end) {
                while (skip < merged && nearEdge[skip].end <= begin) ++skip;
                if (skip == merged || nearEdge[skip].begin >= end) {
                    drawRun(y, begin, end);
                    break;
                }
                if (nearEdge[skip].begin > begin) drawRun(y, begin, nearEdge[skip].begin);
                begin = nearEdge[skip].end;
            }
        }
        for (const PixelRange& r : nearEdge) {
            for (A_long x = r.begin; x < r.end; ++x) testPixel(y, x);
        }
    }
}

}  // namespace corvane
