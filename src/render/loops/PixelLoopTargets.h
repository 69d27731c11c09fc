// Which builds have which vector loops.
#pragma once

// GCC and Clang on x86-64 (mingw-w64 included): the AVX2 and AVX-512 loops,
// each taken where the processor has been found to run it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(CORVANE_PORTABLE_KERNELS)
#define CORVANE_X86_VECTOR_LOOPS 1
#endif

// GCC and Clang on arm64 (Linux, and the macOS slice): the NEON loop, which
// every arm64 processor runs.
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(CORVANE_PORTABLE_KERNELS)
#define CORVANE_NEON_LOOP 1
#endif

// Other targets and the portable test build keep only the portable loop.
