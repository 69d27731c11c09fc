// Reading and writing pictures: PNG (8 and 16 bit, straight alpha) and
// OpenEXR (32-bit float channels, values kept as they are).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Image.h"

namespace corvane::cli {

// A 16-bit PNG runs 0..65535, the host 0..32768; both ways round to nearest,
// so every host value survives a trip through a PNG.
std::uint16_t PngToHost16(std::uint16_t png);
std::uint16_t HostToPng16(std::uint16_t host);

// Reads a PNG (any colour type; 8-bit gives Depth::k8, 16-bit Depth::k16) or
// an OpenEXR file (Depth::kFloat), told apart by their first bytes. Throws
// InputError naming the file on any failure.
Image ReadImage(const std::filesystem::path& path);

enum class FileFormat { kPng, kExr };

// The format for a file name by its extension (.png or .exr, any case);
// throws InputError for anything else.
FileFormat FormatForName(const std::filesystem::path& path);

// Writes to a temporary file in the same folder, then renames it over
// `path`, so a reader never sees a half-written file and a failed write
// leaves the previous file alone. PNG takes Depth::k8 or k16 images, EXR
// any depth (written as 32-bit float). Throws RenderError on failure.
void WriteImageAtomically(const std::filesystem::path& path, const Image& image);

}  // namespace corvane::cli
