// The renderer's pixel loops and the table that picks one per process.
//
// The portable loop (RegionPixelLoop.inc on the kernels of PixelKernels.h)
// works one pixel at a time and is the reference: every vector loop must give
// the same bytes. A vector loop draws whole groups of pixels of a run, each
// channel of several pixels in one register, and leaves the rest of the run
// (and every pixel that needs the exact inside test) to the portable loop.
#pragma once

#include <type_traits>

#include "host/HostApi.h"
#include "model/Polygon.h"
#include "model/RegionSettings.h"
#include "render/loops/PixelKernels.h"

namespace corvane {

// One row's worth of everything the per-pixel loop reads, held by value so
// that the compiler keeps it in registers while pixels are being written.
template <typename Pixel>
struct RowJob {
    PF_LayerDef src;
    PolygonBounds bounds;
    Double2 divisors;
    Double2 anchor;
    double positionX;
    double c;
    double s;
    double vc;  // v * c and v * s of the row
    double vs;
    double opacity;
    Pixel* row;  // the destination row; its first pixel is layer column dstLeft
    A_long y;    // the destination row
    // Whether the mapping is an exact move by whole pixels: every destination
    // pixel (x, y) then samples exactly the stored source pixel
    // (x - shiftX, y - shiftY), which the vector loops read directly.
    bool wholeShift;
    A_long shiftX;
    A_long shiftY;
    A_long dstLeft;
    // Set when the frames hold part of the layer: the source is then sampled
    // through `place`. Only the portable loop handles it.
    bool placed;
    SourcePlacement place;
};

// Draws pixels [begin, end) of the job's row.
template <typename Pixel>
using DrawPixelsFn = void (*)(const RowJob<Pixel>&, PolygonView, A_long, A_long);

// Draws whole groups of pixels from `begin` on, all of them inside the outline
// (only the bounds are checked), and returns the first pixel it left undrawn.
template <typename Pixel>
using DrawGroupsFn = A_long (*)(const RowJob<Pixel>&, A_long, A_long);

// A vector loop's entry points per format and sampler.
template <typename Pixel>
struct GroupLoops {
    DrawGroupsFn<Pixel> bilinear;
    DrawGroupsFn<Pixel> nearest;
};

struct VectorLoopTable {
    GroupLoops<PF_Pixel> eightBit;
    GroupLoops<PF_Pixel16> sixteenBit;
    GroupLoops<PF_PixelFloat> floating;
    // The 8-bit groups' channels over full scale (c / 255), for `count`
    // pixels (a multiple of the loop's lanes): eight values per pixel, the
    // four channels from the stored bytes, then from whole numbers. Tests
    // hold them to the rounded quotient.
    void (*eightBitFractions)(const PF_Pixel* pixels, int count, double* out);

    template <typename Pixel>
    const GroupLoops<Pixel>& For() const {
        if constexpr (std::is_same_v<Pixel, PF_Pixel>) {
            return eightBit;
        } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
            return sixteenBit;
        } else {
            return floating;
        }
    }
};

// The vector loops, in the builds that have them (see PixelLoopTargets.h).
const VectorLoopTable* Avx2Loops();
const VectorLoopTable* Avx512Loops();
const VectorLoopTable* NeonLoops();

}  // namespace corvane
