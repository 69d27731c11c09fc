// Which pixel loop the processor runs, and the one a render asks for.
#include <cstdlib>

#include "render/loops/PixelLoop.h"
#include "render/loops/PixelLoopTargets.h"
#include "render/loops/PixelPath.h"

#if defined(CORVANE_X86_VECTOR_LOOPS)
#include <cpuid.h>
#endif

namespace corvane {

namespace {

// Whether two texts are the same: by hand, as the module's macOS link offers
// only the C library functions it already uses.
bool Same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

#if defined(CORVANE_X86_VECTOR_LOOPS)

struct CpuVectorSupport {
    bool avx2 = false;
    bool avx512 = false;
};

CpuVectorSupport DetectCpu() {
    CpuVectorSupport cpu;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (osxsave | avx)) != (osxsave | avx)) return cpu;
    // The system must save the vector registers across task switches: the
    // 256-bit state for AVX2, and the mask and 512-bit state for AVX-512.
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    if ((lo & 0x6) != 0x6) return cpu;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return cpu;
    cpu.avx2 = (b & (1u << 5)) != 0;
    const unsigned f = 1u << 16, dq = 1u << 17, bw = 1u << 30, vl = 1u << 31;
    cpu.avx512 = cpu.avx2 && (b & (f | dq | bw | vl)) == (f | dq | bw | vl) && (lo & 0xE0) == 0xE0;
    return cpu;
}

const CpuVectorSupport& Cpu() {
    static const CpuVectorSupport cpu = DetectCpu();
    return cpu;
}

#endif

}  // namespace

bool PixelPathAvailable(PixelPath path) {
    switch (path) {
        case PixelPath::Automatic:
        case PixelPath::Portable:
            return true;
#if defined(CORVANE_X86_VECTOR_LOOPS)
        case PixelPath::Avx2:
            return Cpu().avx2;
        case PixelPath::Avx512:
            return Cpu().avx512;
#elif defined(CORVANE_NEON_LOOP)
        case PixelPath::Neon:
            return true;
#endif
        default:
            return false;
    }
}

PixelPath PixelPathNamed(const char* name) {
    if (name == nullptr) return PixelPath::Automatic;
    if (Same(name, "portable")) return PixelPath::Portable;
    if (Same(name, "avx2")) return PixelPath::Avx2;
    if (Same(name, "avx512")) return PixelPath::Avx512;
    if (Same(name, "neon")) return PixelPath::Neon;
    return PixelPath::Automatic;
}

PixelPath ChosenPixelPath(PixelPath forced) {
    if (forced != PixelPath::Automatic && PixelPathAvailable(forced)) return forced;
    for (PixelPath widest : {PixelPath::Avx512, PixelPath::Avx2, PixelPath::Neon}) {
        if (PixelPathAvailable(widest)) return widest;
    }
    return PixelPath::Portable;
}

// The vector loops of a path, or null for the portable loop alone.
const VectorLoopTable* LoopsFor(PixelPath path) {
#if defined(CORVANE_X86_VECTOR_LOOPS)
    if (path == PixelPath::Automatic) {
        // Chosen once per process: the widest the processor runs, or the one
        // the environment names.
        static const VectorLoopTable* const chosen = [] {
            switch (ChosenPixelPath(PixelPathNamed(std::getenv(kPixelLoopVariable)))) {
                case PixelPath::Avx512:
                    return Avx512Loops();
                case PixelPath::Avx2:
                    return Avx2Loops();
                default:
                    return static_cast<const VectorLoopTable*>(nullptr);
            }
        }();
        return chosen;
    }
    if (path == PixelPath::Avx512 && Cpu().avx512) return Avx512Loops();
    if (path == PixelPath::Avx2 && Cpu().avx2) return Avx2Loops();
#elif defined(CORVANE_NEON_LOOP)
    if (path == PixelPath::Automatic) {
        static const bool portable =
            ChosenPixelPath(PixelPathNamed(std::getenv(kPixelLoopVariable))) == PixelPath::Portable;
        return portable ? nullptr : NeonLoops();
    }
    if (path == PixelPath::Neon) return NeonLoops();
#else
    (void)path;
#endif
    return nullptr;
}

}  // namespace corvane
