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

// What a message shows of text the user gave: control characters escaped
// (a NUL would end the message), and anything longer than about a hundred
// bytes cut in the middle and marked as cut, so a huge value never fills the
// screen. Shortened gives the text bare, Quoted in double quotes.
std::string Shortened(std::string_view text);
std::string Quoted(std::string_view text);
std::string QuotedPath(std::string_view text);

// A message as one line on a terminal: line breaks become spaces, and a very
// long one is cut in the middle (library messages may echo what they read).
std::string OneLine(std::string_view text);

// A path is cut only beyond a few hundred bytes, keeping its file name.
template <std::same_as<std::filesystem::path> Path>
std::string Quoted(const Path& path) {
    return QuotedPath(path.native());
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
