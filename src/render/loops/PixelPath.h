// Which pixel loop draws a region. The renderer picks the widest vector loop
// the processor runs, once per process (PixelPathChoice.cpp); tests and
// benchmarks ask for each loop in turn.
#pragma once

namespace corvane {

struct VectorLoopTable;

enum class PixelPath {
    Automatic,  // the widest vector loop the processor runs
    Portable,   // the reference: one pixel at a time, every build
    Avx2,       // four pixels per group (x86-64 with AVX2)
    Avx512,     // eight pixels per group (x86-64 with AVX-512 F, DQ, BW, VL)
    Neon,       // two pixels per group (arm64)
};

// True when this build has the loop and the processor runs it.
bool PixelPathAvailable(PixelPath path);

// The environment variable that forces a loop on every render of the process
// (the module's in a host included), to compare the loops on one machine.
inline constexpr const char* kPixelLoopVariable = "CORVANE_PIXEL_LOOP";

// The loop a value of that variable names: "portable", "avx2", "avx512" or
// "neon";
// Automatic for anything else, an unset variable (null) included.
PixelPath PixelPathNamed(const char* name);

// The loop a render that asks for none uses when `forced` is asked of the
// process: that loop when the processor runs it, else the widest it runs.
PixelPath ChosenPixelPath(PixelPath forced);

// The vector loops of a path, or null for the portable loop alone. Automatic
// is chosen once per process: the widest the processor runs, or the one the
// environment names.
const VectorLoopTable* LoopsFor(PixelPath path);

}  // namespace corvane
