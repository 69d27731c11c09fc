// What a picture file says about itself, read and checked without reading
// its pixels: every length it claims must lie within the file, and its size
// within the layer limit and within what its bytes can unpack to, before any
// memory is taken in proportion to what it claims.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Image.h"

namespace corvane::cli {

// The most pixels a side of a layer, as in the host.
inline constexpr int kMaxLayerSide = 30000;

struct PictureHeader {
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;  // the file's own: 8 or 16 for PNG, float for OpenEXR
    // What reading it holds besides the frame: an interlaced PNG whole at its
    // own depth, otherwise a few rows.
    std::uint64_t readingBytes = 0;
};

// Reads and checks the header of a PNG (its chunk lengths) or an OpenEXR file
// (its header attributes, its table of row offsets), told apart by their
// first bytes. Throws InputError naming the file and what it claims.
PictureHeader ReadPictureHeader(const std::filesystem::path& path);

// Checks a size the decoding library read against the header's: a file that
// says two things is damaged. Throws InputError.
void CheckSameSize(const std::filesystem::path& path, const PictureHeader& header,
                   std::int64_t width, std::int64_t height);

}  // namespace corvane::cli
