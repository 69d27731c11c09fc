// libpng reports errors by longjmp out of its calls; the reader and the
// writer keep its message here on the way out.
#pragma once

#include <png.h>

#include <cstdio>

namespace corvane::cli {

struct PngErrorSink {
    char message[200] = "";
};

inline void OnPngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg);
    png_longjmp(png, 1);
}

inline void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace corvane::cli
