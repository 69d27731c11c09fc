// The two ways corvane-render fails: bad input from the user (exit 2, checked
// before any frame is written) and a failure of the module or the disk while
// rendering (exit 1).
#pragma once

#include <concepts>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRenderFailed = 1;
inline constexpr int kExitBadInput = 2;

// A name or a path as messages show it: in double quotes.
// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
// "\"" + std::string(...), and warnings are errors.
inline std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}
// A name the user wrote, cut short for a message when it is very long.
inline std::string Shortened(std::string_view text) {
    constexpr std::size_t kKeep = 60;
    if (text.size() <= kKeep + 20) return std::string(text);
    std::string cut(text.substr(0, kKeep));
    cut += "... (";
    cut += std::to_string(text.size());
    cut += " characters)";
    return cut;
}

template <std::same_as<std::filesystem::path> Path>
std::string Quoted(const Path& path) {
    return Quoted(path.string());
}

// A problem with what the user gave us: options, scene file, images, paths.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The module could not be loaded or a render or a write failed.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace corvane::cli
