// The two ways corvane-render fails: bad input from the user (exit 2, checked
// before any frame is written) and a failure of the module or the disk while
// rendering (exit 1).
#pragma once

#include <stdexcept>
#include <string>

namespace corvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRenderFailed = 1;
inline constexpr int kExitBadInput = 2;

// A problem with what the user gave us: options, scene file, images, paths.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The module could not be loaded or a render or a write failed.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace corvane::cli
