// A plain model of the composite for whole-pixel moves of rectangular regions
// over an opaque layer, where every drawn pixel is exactly its source pixel.
#pragma once

#include <vector>

#include "hostsim/hostsim.h"

namespace frames {

struct Move {
    int left, top, right, bottom;  // the mask rectangle; pixels left..right-1, top..bottom-1
    int dx, dy;                    // the region's position
};

// What the output holds after a render in `mode` that starts from `before`.
inline hostsim::Frame ExpectedComposite(const hostsim::Frame& in, const hostsim::Frame& before,
                                        int mode, const std::vector<Move>& moves) {
    hostsim::Frame out = before;
    auto copyInput = [&] {
        for (A_long y = 0; y < std::min(in.height(), out.height()); ++y)
            for (A_long x = 0; x < std::min(in.width(), out.width()); ++x)
                out.Set(x, y, in.Get(x, y));
    };
    auto inside = [](const hostsim::Frame& f, A_long x, A_long y) {
        return x >= 0 && y >= 0 && x < f.width() && y < f.height();
    };
    // "Regions Only" starts from a cleared frame, the other modes from the
    // input; with no region to draw every mode gives the input.
    if (mode == 3) out.Fill(hostsim::Color{});
    if (mode != 3 || moves.empty()) copyInput();
    if (moves.empty()) return out;
    if (mode == 2) {
        for (const Move& m : moves)
            for (A_long y = m.top; y < m.bottom; ++y)
                for (A_long x = m.left; x < m.right; ++x)
                    if (inside(out, x, y)) out.Set(x, y, hostsim::Color{});
    }
    for (const Move& m : moves)
        for (A_long y = m.top; y < m.bottom; ++y)
            for (A_long x = m.left; x < m.right; ++x)
                if (inside(in, x, y) && inside(out, x + m.dx, y + m.dy))
                    out.Set(x + m.dx, y + m.dy, in.Get(x, y));
    return out;
}

}  // namespace frames
