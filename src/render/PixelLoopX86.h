// Shared opening of the x86 vector loop files: which builds have them.
#pragma once

// GCC and Clang on x86-64 (mingw-w64 included); other targets and the
// portable test build keep only the portable loop.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(CORVANE_PORTABLE_KERNELS)
#define CORVANE_X86_VECTOR_LOOPS 1
#endif
