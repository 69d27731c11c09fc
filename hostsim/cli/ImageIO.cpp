/*
 * Decodes PNG and OpenEXR files into host frames and maps output names to a format. ReadLayer has
 * ReadPictureHeader check the file first, then sends float pictures to ReadExr and the rest to
 * ReadPng. Both compare the decoder's size with that header before allocating the frame, then pass
 * each pixel through FrameFiller, which converts it to the depth the caller picked. The PNG steps
 * share one PngReader and must run in order: header, RGBA setup, rows, end; each returns false on
 * failure, leaving the reason in the reader's sink. OpenEXR failures arrive as exceptions and
 * leave as InputError, except running out of memory.
 */
#include "ImageIO.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Errors.h"
#include "Files.h"
#include "ImageHeaders.h"
#include "Interrupt.h"
#include "PngErrors.h"

namespace corvane::cli {

namespace fs = std::filesystem;

std::uint16_t PngToHost16(std::uint16_t png) {
    // Adding 32767, half the divisor, rounds to nearest: 1 and 2 both give 1, 3 gives 2, 65535
    // gives 32768. The largest sum is 2147483647, so 32 bits are enough.
    return static_cast<std::uint16_t>((std::uint32_t{png} * 32768u + 32767u) / 65535u);
}

std::uint16_t HostToPng16(std::uint16_t host) {
    // The clamp keeps over-range values from wrapping in the 16-bit result: 32769 would come out
    // as 1 instead of 65535. In range, host 1 becomes 2, which PngToHost16 turns back into 1.
    const std::uint32_t v = std::min<std::uint32_t>(host, 32768u);
    return static_cast<std::uint16_t>((v * 65535u + 16384u) / 32768u);
}

namespace {

// libpng's own words for a short read, said for a user.
std::string PngReason(const PngErrorSink& sink) {
    const std::string message = sink.message;
    // Matches the exact text libpng's standard file reader gives on a short read; other messages
    // pass through unchanged.
    if (message == "Read Error") return "the file ends before its image data does (truncated?)";
    if (message.empty()) return "not a readable PNG";
    return message;
}

// A PNG being read. Each step below runs under its own setjmp and holds only
// plain data, so libpng's longjmp skips no destructor; this frees the rest.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // libpng holds this member's address from creation on, so a reader must not be moved or copied
    // while in use; a copy would also free the same structs twice.
    PngErrorSink sink;
    ~PngReader() {
        // Copes with a half-made reader: nothing to free without png, and a null info when only
        // the second creation failed.
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

bool PngReadHeader(PngReader* r, std::FILE* file) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->sink, OnPngError, OnPngWarning);
    if (r->png != nullptr) r->info = png_create_info_struct(r->png);
    // Creation reports failure by a null pointer, not a jump, so it is handled before setjmp and
    // the message is filled in by hand.
    if (r->png == nullptr || r->info == nullptr) {
        std::snprintf(r->sink.message, sizeof r->sink.message, "out of memory");
        return false;
    }
    // A libpng error in the calls below comes back here with a nonzero value. The jump target dies
    // when this function returns, which is why the later steps set their own.
    if (setjmp(png_jmpbuf(r->png))) return false;
    // The size is checked against our own limit, with a better message.
    png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Text, profiles and the rest are not used: skipped unread, so none is
    // unpacked into memory. Colour chunks are ignored anyway.
    static constexpr png_byte kSkipped[] =
        "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL\0hIST\0tIME\0pHYs\0oFFs\0"
        "gAMA\0cHRM\0sRGB\0sBIT\0bKGD";
    // A count of 0 sets the default for chunks libpng does not know; the next call names known
    // ones to drop as well.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Each entry is four letters and a NUL, the last NUL being the literal's own: 85 bytes / 5 =
    // 17 chunks. tRNS must stay off the list, as PngSetUpRgba turns it into alpha.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
    png_init_io(r->png, file);
    // Stops at the start of the image data, so size, colour type and transparency can be queried
    // before any row is unpacked.
    png_read_info(r->png, r->info);
    return true;
}

// Asks for RGBA rows of 8 or 16 bits whatever the file holds.
bool PngSetUpRgba(PngReader* r, int* passes) {
    png_structp png = r->png;
    png_infop info = r->info;
    if (setjmp(png_jmpbuf(png))) return false;
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Scales as well as widens: a 2-bit grey of 2 becomes 170, so white is 255 at every small bit
    // depth.
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Adds opaque alpha only where neither the colour type nor tRNS supplies one. 8-bit rows take
    // the low byte of 0xffff, so the one filler is full scale at both depths.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    }
    *passes = png_set_interlace_handling(png);
    // From here the getters describe the converted rows, not the file: a 1-bit picture now reports
    // 8 bits. The transforms must all be requested before this.
    png_read_update_info(png, info);
    // ReadPng sizes its buffer by this same formula (100 pixels at 16 bits: 800 bytes), so a
    // longer row would overrun it. png_error does not return; it jumps to the setjmp above.
    if (png_get_rowbytes(png, info) != std::size_t{png_get_image_width(png, info)} * 4 *
                                           (png_get_bit_depth(png, info) == 16 ? 2 : 1)) {
        png_error(png, "unexpected PNG layout");
    }
    return true;
}

bool PngReadRow(PngReader* r, png_bytep row) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_row(r->png, row, nullptr);
    return true;
}

bool PngReadEnd(PngReader* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_end(r->png, nullptr);
    return true;
}

// A frame at `depth` for pixels whose channels are in `from`'s units.
struct FrameFiller {
    hostsim::Frame frame;
    Depth from;
    void Put(int x, int y, double r, double g, double b, double a) {
        const Depth to = frame.depth();
        // The host's pixel takes alpha first, then red, green and blue, unlike the RGBA order of
        // the arguments.
        frame.Set(x, y,
                  {ToDepth(a, from, to), ToDepth(r, from, to), ToDepth(g, from, to),
                   ToDepth(b, from, to)});
    }
};

hostsim::Frame ReadPng(const fs::path& path, const PictureHeader& header, std::FILE* file,
                       const DepthChoice& depthFor) {
    PngReader reader;
    // Always throws, so the code after a failed step never runs. The reason is copied into the
    // exception before the reader is destroyed.
    const auto fail = [&] {
        throw InputError("cannot read PNG " + Quoted(path) + ": " + PngReason(reader.sink));
    };
    if (!PngReadHeader(&reader, file)) fail();
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    CheckSameSize(path, header, width, height);
    int passes = 1;
    if (!PngSetUpRgba(&reader, &passes)) fail();
    const bool deep = png_get_bit_depth(reader.png, reader.info) == 16;
    const Depth fileDepth = deep ? Depth::k16 : Depth::k8;
    const std::size_t stride = std::size_t{width} * 4 * (deep ? 2 : 1);
    // An interlaced picture comes in passes over the whole of it; any other,
    // one row at a time.
    std::vector<unsigned char> bytes(passes > 1 ? stride * height : stride);
    FrameFiller out{hostsim::Frame(static_cast<A_long>(width), static_cast<A_long>(height),
                                   depthFor(fileDepth)),
                    fileDepth};
    const auto put = [&](png_uint_32 y, const unsigned char* row) {
        for (png_uint_32 x = 0; x < width; ++x) {
            double c[4];
            for (int k = 0; k < 4; ++k) {
                const std::size_t i = std::size_t{x} * 4 + static_cast<std::size_t>(k);
                // PNG stores 16-bit samples high byte first: bytes 0x80 0x00 make 32768, which
                // becomes host 16384.
                c[k] = deep ? PngToHost16(
                                  static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]))
                            : row[i];
            }
            out.Put(static_cast<int>(x), static_cast<int>(y), c[0], c[1], c[2], c[3]);
        }
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            // Each interlace pass adds only some of a row's pixels, so the row must keep its
            // earlier ones between passes. Without interlacing one buffer serves every row and is
            // converted before the next read overwrites it.
            unsigned char* row = passes > 1 ? &bytes[stride * y] : bytes.data();
            if (!PngReadRow(&reader, row)) fail();
            if (passes == 1) put(y, row);
        }
    }
    if (passes > 1) {
        for (png_uint_32 y = 0; y < height; ++y) put(y, &bytes[stride * y]);
    }
    // Reads on to the closing chunk, so a file cut off after its last row is still refused.
    if (!PngReadEnd(&reader)) fail();
    // A member is not moved implicitly on return; without std::move the whole frame would be
    // copied.
    return std::move(out.frame);
}

std::string Lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The channels that give red, green, blue and alpha ("" for none), as the
// field's tools find them: any case ("r", "Red"), within one layer ("left.R");
// luminance ("Y") gives all three colours.
struct ExrChannels {
    std::string red, green, blue, alpha;
    // When set, red holds the luminance channel's name and green and blue are empty; ReadExr then
    // copies the first value to all three colours.
    bool luminance = false;
};

ExrChannels PickExrChannels(const fs::path& path, const Imf::ChannelList& list) {
    enum Role { kRed, kGreen, kBlue, kAlpha, kLuma, kChroma, kOther };
    struct Layer {
        std::string name;
        std::string found[kOther];  // the channel for each role, exact case first
    };
    std::vector<Layer> layers;
    std::string all;
    for (auto c = list.begin(); c != list.end(); ++c) {
        const std::string name = c.name();
        all += (all.empty() ? "" : ", ") + name;
        // Splits at the last dot, so "a.b.R" is R in layer "a.b", and a name without a dot belongs
        // to the unnamed layer.
        const auto dot = name.rfind('.');
        const std::string layer = dot == std::string::npos ? "" : name.substr(0, dot);
        const std::string suffix = dot == std::string::npos ? name : name.substr(dot + 1);
        const std::string lower = Lower(suffix);
        const Role role = lower == "r" || lower == "red"     ? kRed
                          : lower == "g" || lower == "green" ? kGreen
                          : lower == "b" || lower == "blue"  ? kBlue
                          : lower == "a" || lower == "alpha" ? kAlpha
                          : lower == "y"                     ? kLuma
                          : lower == "ry" || lower == "by"   ? kChroma
                                                             : kOther;
        // Must come before the lookup: kOther is the size of found, so it is not a valid index,
        // and unrelated channels such as depth create no layer.
        if (role == kOther) continue;
        auto it = std::find_if(layers.begin(), layers.end(),
                               [&](const Layer& l) { return l.name == layer; });
        if (it == layers.end()) it = layers.insert(layers.end(), Layer{layer, {}});
        std::string& slot = it->found[role];
        const bool exact =
            suffix.size() == 1 && std::isupper(static_cast<unsigned char>(suffix[0]));
        // The first match holds the slot unless a single capital letter turns up: "R" replaces
        // "Red" or "r", in whatever order they are listed.
        if (slot.empty() || exact) slot = name;
    }
    const std::string cannot = "cannot read OpenEXR " + Quoted(path) + ": ";
    const auto colour = [](const Layer& l) {
        return !l.found[kRed].empty() || !l.found[kGreen].empty() || !l.found[kBlue].empty() ||
               !l.found[kLuma].empty();
    };
    // The file's own channels first, else the one layer with colour, else one with alpha alone.
    const Layer* chosen = nullptr;
    std::vector<std::string> coloured;
    for (const Layer& l : layers) {
        if (!colour(l)) continue;
        coloured.push_back(l.name);
        // Pointers into layers are taken only once the list is complete, since an insert could
        // move its entries. The unnamed layer replaces an earlier choice; otherwise the first
        // coloured one stays.
        if (l.name.empty() || chosen == nullptr) chosen = &l;
    }
    // "left.R" with "right.R" is refused as ambiguous, while "R" with "left.R" reads the unnamed
    // layer.
    if (coloured.size() > 1 && std::find(coloured.begin(), coloured.end(), "") == coloured.end()) {
        std::string names;
        for (const auto& n : coloured) names += (names.empty() ? "" : ", ") + Quoted(n);
        throw InputError(cannot + "it holds several layers of colour (" + names +
                         "); keep the one to render as the file's own R, G, B and A");
    }
    // A lone layer with only RY or BY also gets through here and is refused by the chroma check
    // below.
    if (chosen == nullptr && layers.size() == 1) chosen = &layers.front();  // alpha alone
    if (chosen == nullptr) {
        throw InputError(
            cannot + "it has no red, green, blue, luminance or alpha channel (" +
            (all.empty() ? std::string("no channels") : "its channels: " + Shortened(all)) + ")");
    }
    if (!chosen->found[kChroma].empty()) {
        throw InputError(cannot +
                         "it holds luminance and chroma (Y, RY, BY), which is not read; "
                         "save it as R, G, B and A");
    }
    ExrChannels picked;
    // Luminance counts only when the layer has no red, green or blue; beside any of them Y is
    // ignored.
    picked.luminance = !chosen->found[kLuma].empty() && chosen->found[kRed].empty() &&
                       chosen->found[kGreen].empty() && chosen->found[kBlue].empty();
    picked.red = picked.luminance ? chosen->found[kLuma] : chosen->found[kRed];
    picked.green = picked.luminance ? "" : chosen->found[kGreen];
    picked.blue = picked.luminance ? "" : chosen->found[kBlue];
    picked.alpha = chosen->found[kAlpha];
    return picked;
}

hostsim::Frame ReadExr(const fs::path& path, const PictureHeader& header,
                       const DepthChoice& depthFor) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        // The window's corners are inclusive and may be negative: -10 to 9 is 20 pixels. Widening
        // first keeps the subtraction from overflowing an int.
        const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
        const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
        CheckSameSize(path, header, width, height);
        const ExrChannels picked = PickExrChannels(path, file.header().channels());
        const std::string* names[4] = {&picked.red, &picked.green, &picked.blue, &picked.alpha};
        FrameFiller out{hostsim::Frame(static_cast<A_long>(width), static_cast<A_long>(height),
                                       depthFor(Depth::kFloat)),
                        Depth::kFloat};
        // Read in bands of rows, so only the frame is held whole.
        constexpr std::int64_t kBand = 64;
        std::vector<float> band(static_cast<std::size_t>(width) * kBand * 4);
        const std::size_t xStride = 4 * sizeof(float);
        const std::size_t yStride = xStride * static_cast<std::size_t>(width);
        for (std::int64_t top = 0; top < height; top += kBand) {
            const int y0 = static_cast<int>(window.min.y + top);
            // Inclusive last row in file coordinates, with the final band cut short: 100 rows
            // starting at 0 are read as 0..63 and 64..99.
            const int y1 = static_cast<int>(window.min.y + std::min(top + kBand, height) - 1);
            const Imath::Box2i rows(Imath::V2i(window.min.x, y0), Imath::V2i(window.max.x, y1));
            Imf::FrameBuffer buffer;
            for (int c = 0; c < 4; ++c) {
                // A missing colour reads as 0, a missing alpha as 1.
                const std::string name = names[c]->empty() ? "corvane.missing" : *names[c];
                // Missing channels share one name, and a later insert replaces the earlier slice.
                // Alpha goes last, so its fill of 1 survives; colours replaced this way are never
                // written and keep the zeros band was created with. The slices are made anew per
                // band because their base address depends on y0.
                buffer.insert(name, Imf::Slice::Make(Imf::FLOAT, &band[c], rows, xStride, yStride,
                                                     1, 1, c == 3 ? 1.0 : 0.0));
            }
            file.setFrameBuffer(buffer);
            file.readPixels(y0, y1);
            for (int y = y0; y <= y1; ++y) {
                for (std::int64_t x = 0; x < width; ++x) {
                    const float* p = &band[(static_cast<std::size_t>(y - y0) * width + x) * 4];
                    const float g = picked.luminance ? p[0] : p[1];
                    const float b = picked.luminance ? p[0] : p[2];
                    // Frame rows count from 0, so the window's own origin is taken off; x already
                    // counts from the left edge.
                    out.Put(static_cast<int>(x), y - window.min.y, p[0], g, b, p[3]);
                }
            }
        }
        return std::move(out.frame);
    } catch (const InputError&) {
        // Errors from the size check and the channel choice already name the file, so they pass
        // without a second prefix.
        throw;
    } catch (const std::bad_alloc&) {
        // Lack of memory is not the file's fault, so it is not reported as an unreadable picture.
        throw;
    } catch (const std::exception& e) {
        throw InputError("cannot read OpenEXR " + Quoted(path) + ": " + e.what());
    }
}

}  // namespace

hostsim::Frame ReadLayer(const fs::path& path, const DepthChoice& depthFor) {
    const PictureHeader header = ReadPictureHeader(path);
    // PngHeader yields only 8 or 16 bits, so a float depth means OpenEXR.
    if (header.depth == Depth::kFloat) return ReadExr(path, header, depthFor);
    std::FILE* file = OpenInput(path, "image");
    try {
        hostsim::Frame frame = ReadPng(path, header, file, depthFor);
        std::fclose(file);
        return frame;
    } catch (...) {
        // The PngReader inside ReadPng is already destroyed by now, so libpng is done with the
        // file before it closes.
        std::fclose(file);
        throw;
    }
}

Image ReadImage(const fs::path& path) {
    return ToImage(ReadLayer(path, [](Depth own) { return own; }));
}

FileFormat FormatForName(const fs::path& path) {
    // Only the last extension counts: "a.png.EXR" is OpenEXR. A file named just ".png" has no
    // extension by std::filesystem's rules and is refused.
    const std::string ext = Lower(path.extension().string());
    if (ext == ".png") return FileFormat::kPng;
    if (ext == ".exr") return FileFormat::kExr;
    throw InputError("output " + Quoted(path) + " must end in .png or .exr");
}

}  // namespace corvane::cli
