// Frame lists and output names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::cli {

// "7", "0-47", "0,5,10-12": frames in ascending order, each once. Every
// frame must lie from `first` to `last` (the scene's frames). Ranges are
// merged as they are read, so time and memory follow the number of distinct
// frames, however often a list repeats them. Throws InputError for anything
// else.
std::vector<int> ParseFrameList(const std::string& text, int first, int last);

// The file name of one frame: the last run of '#' in the file name becomes
// the frame number padded to the run's length ("frame_####.png", 7 ->
// "frame_0007.png"). A name without '#' is used as it is.
std::filesystem::path FrameFileName(const std::filesystem::path& pattern, int frame);

// Whether the file name part of the pattern holds a '#'.
bool HasFrameNumber(const std::filesystem::path& pattern);

}  // namespace corvane::cli
