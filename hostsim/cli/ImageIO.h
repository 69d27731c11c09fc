// Reading and writing pictures: PNG (8 and 16 bit, straight alpha) and
// OpenEXR (32-bit float channels, values kept as they are).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "Image.h"
#include "ImageHeaders.h"

namespace corvane::cli {

// A 16-bit PNG runs 0..65535, the host 0..32768; both ways round to nearest,
// so every host value survives a trip through a PNG.
std::uint16_t PngToHost16(std::uint16_t png);
std::uint16_t HostToPng16(std::uint16_t host);

// The depth to hold a layer at, given the file's own: 8-bit PNG Depth::k8,
// 16-bit PNG Depth::k16, OpenEXR Depth::kFloat.
using DepthChoice = std::function<Depth(Depth own)>;

// Reads a PNG (any colour type) or an OpenEXR file, told apart by their first
// bytes, into a frame at the depth `depthFor` picks. The header is checked
// first (ReadPictureHeader), before any pixel memory is taken, and rows are
// converted as they are read, so only the frame is ever held whole. Colour
// chunks are ignored: no colour conversion. OpenEXR channels are found in
// any case and within one layer ("r", "left.R"). Throws InputError naming the
// file on any failure.
hostsim::Frame ReadLayer(const std::filesystem::path& path, const DepthChoice& depthFor);

// The same at the file's own depth, as an Image.
Image ReadImage(const std::filesystem::path& path);

enum class FileFormat { kPng, kExr };

// The format for a file name by its extension (.png or .exr, any case);
// throws InputError for anything else.
FileFormat FormatForName(const std::filesystem::path& path);

// Writes to a temporary file in the same folder (made when missing), then
// renames it over `path`, so a reader never sees a half-written file and a
// failed write leaves the previous file alone; a `path` that is a link to a
// file writes that file and keeps the link. PNG takes 8- or 16-bit pictures,
// EXR any depth (written as 32-bit float). Throws RenderError on failure,
// naming a full disk; InputError when a file-size limit (ulimit -f) stops
// the write; InterruptedError when a signal came during the write.
void WriteImageAtomically(const std::filesystem::path& path, const Image& image);
void WriteFrameAtomically(const std::filesystem::path& path, const hostsim::Frame& frame);

// The writing itself, to a file open for writing that `name` names in
// messages, with the errors above.
void WriteImageToFile(int fd, const std::filesystem::path& name, FileFormat format,
                      const Image& image);

}  // namespace corvane::cli
