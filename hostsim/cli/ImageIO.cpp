#include "ImageIO.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "Errors.h"

namespace corvane::cli {

namespace fs = std::filesystem;

std::uint16_t PngToHost16(std::uint16_t png) {
    return static_cast<std::uint16_t>((std::uint32_t{png} * 32768u + 32767u) / 65535u);
}

std::uint16_t HostToPng16(std::uint16_t host) {
    const std::uint32_t v = std::min<std::uint32_t>(host, 32768u);
    return static_cast<std::uint16_t>((v * 65535u + 16384u) / 32768u);
}

namespace {

// libpng reports errors by longjmp; the message is kept here on the way out.
struct PngErrorSink {
    char message[200] = "";
};

void OnPngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct PngPixels {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    std::vector<unsigned char> bytes;  // RGBA rows, 8 or 16 (big-endian) bits
    std::vector<png_bytep> rows;       // into `bytes`, for libpng
};

// Only plain data lives in this frame, so the longjmp skips no destructor;
// `out` belongs to the caller.
bool DecodePng(std::FILE* file, PngPixels* out, PngErrorSink* sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (sink->message[0] == '\0') {
            std::snprintf(sink->message, sizeof sink->message, "not a readable PNG");
        }
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != std::size_t{out->width} * 4 * (out->bitDepth == 16 ? 2 : 1)) {
        png_error(png, "unexpected PNG layout");
    }
    out->bytes.resize(rowBytes * out->height);
    out->rows.resize(out->height);
    for (png_uint_32 y = 0; y < out->height; ++y) out->rows[y] = &out->bytes[rowBytes * y];
    png_read_image(png, out->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool EncodePng(std::FILE* file, PngPixels& in, PngErrorSink* sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
    if (png == nullptr) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, in.width, in.height, in.bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = std::size_t{in.width} * 4 * (in.bitDepth == 16 ? 2 : 1);
    in.rows.resize(in.height);
    for (png_uint_32 y = 0; y < in.height; ++y) in.rows[y] = &in.bytes[rowBytes * y];
    png_write_image(png, in.rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

Image ReadPng(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw InputError("cannot open " + Quoted(path) + ": " + std::strerror(errno));
    }
    PngPixels pixels;
    PngErrorSink sink;
    const bool ok = DecodePng(file, &pixels, &sink);
    std::fclose(file);
    if (!ok) throw InputError("cannot read PNG " + Quoted(path) + ": " + sink.message);
    const bool deep = pixels.bitDepth == 16;
    Image image(static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                deep ? Depth::k16 : Depth::k8);
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        if (deep) {
            const auto v =
                static_cast<std::uint16_t>((pixels.bytes[2 * i] << 8) | pixels.bytes[2 * i + 1]);
            image.rgba[i] = PngToHost16(v);
        } else {
            image.rgba[i] = pixels.bytes[i];
        }
    }
    return image;
}

Image ReadExr(const fs::path& path) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        const int width = window.max.x - window.min.x + 1;
        const int height = window.max.y - window.min.y + 1;
        Image image(width, height, Depth::kFloat);
        const Imf::ChannelList& channels = file.header().channels();
        const bool luminanceOnly =
            channels.findChannel("R") == nullptr && channels.findChannel("G") == nullptr &&
            channels.findChannel("B") == nullptr && channels.findChannel("Y") != nullptr;
        const char* names[4] = {luminanceOnly ? "Y" : "R", "G", "B", "A"};
        Imf::FrameBuffer buffer;
        const std::size_t xStride = 4 * sizeof(float);
        const std::size_t yStride = xStride * static_cast<std::size_t>(width);
        for (int c = 0; c < (luminanceOnly ? 1 : 3); ++c) {
            buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, &image.rgba[c], window, xStride,
                                                     yStride, 1, 1, 0.0));
        }
        buffer.insert(
            "A", Imf::Slice::Make(Imf::FLOAT, &image.rgba[3], window, xStride, yStride, 1, 1, 1.0));
        file.setFrameBuffer(buffer);
        file.readPixels(window.min.y, window.max.y);
        if (luminanceOnly) {
            for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
                image.rgba[i + 1] = image.rgba[i + 2] = image.rgba[i];
            }
        }
        return image;
    } catch (const std::exception& e) {
        throw InputError("cannot read OpenEXR " + Quoted(path) + ": " + e.what());
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A name no other writer uses at the same time: process and call both count.
fs::path TemporaryBeside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + std::string&&.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(counter++);
    return path.parent_path() / name;
}

void WritePngFile(const fs::path& path, const Image& image) {
    PngPixels pixels;
    pixels.width = static_cast<png_uint_32>(image.width);
    pixels.height = static_cast<png_uint_32>(image.height);
    pixels.bitDepth = image.depth == Depth::k16 ? 16 : 8;
    pixels.bytes.resize(image.rgba.size() * (pixels.bitDepth == 16 ? 2 : 1));
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
        const float v = image.rgba[i];
        if (pixels.bitDepth == 16) {
            const auto host = static_cast<std::uint16_t>(std::clamp(v, 0.0f, 32768.0f));
            const std::uint16_t out = HostToPng16(host);
            pixels.bytes[2 * i] = static_cast<unsigned char>(out >> 8);
            pixels.bytes[2 * i + 1] = static_cast<unsigned char>(out & 0xff);
        } else {
            pixels.bytes[i] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw RenderError(std::strerror(errno));
    PngErrorSink sink;
    const bool ok = EncodePng(file, pixels, &sink);
    const bool flushed = std::fflush(file) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!ok) throw RenderError(sink.message);
    if (!flushed || !closed) throw RenderError(std::strerror(flushed ? errno : flushErrno));
}

void WriteExrFile(const fs::path& path, const Image& source) {
    Image converted;
    const Image& image =
        source.depth == Depth::kFloat ? source : (converted = ConvertDepth(source, Depth::kFloat));
    try {
        Imf::Header header(image.width, image.height);
        for (const char* name : {"R", "G", "B", "A"}) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        }
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer buffer;
        const std::size_t xStride = 4 * sizeof(float);
        const std::size_t yStride = xStride * static_cast<std::size_t>(image.width);
        const char* names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            buffer.insert(
                names[c],
                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(&image.rgba[c])),
                           xStride, yStride));
        }
        file.setFrameBuffer(buffer);
        file.writePixels(image.height);
    } catch (const std::exception& e) {
        throw RenderError(e.what());
    }
}

}  // namespace

Image ReadImage(const fs::path& path) {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        std::error_code ec;
        const char* why = !fs::exists(path, ec) ? "no such file" : "not readable";
        throw InputError("cannot open image " + Quoted(path) + ": " + why);
    }
    unsigned char magic[8] = {};
    probe.read(reinterpret_cast<char*>(magic), sizeof magic);
    const auto got = probe.gcount();
    probe.close();
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char kExr[4] = {0x76, 0x2f, 0x31, 0x01};
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0) return ReadPng(path);
    if (got >= 4 && std::memcmp(magic, kExr, 4) == 0) return ReadExr(path);
    throw InputError("cannot read image " + Quoted(path) + ": neither a PNG nor an OpenEXR file");
}

FileFormat FormatForName(const fs::path& path) {
    const std::string ext = Lower(path.extension().string());
    if (ext == ".png") return FileFormat::kPng;
    if (ext == ".exr") return FileFormat::kExr;
    throw InputError("output " + Quoted(path) + " must end in .png or .exr");
}

void WriteImageAtomically(const fs::path& path, const Image& image) {
    const FileFormat format = FormatForName(path);
    if (format == FileFormat::kPng && image.depth == Depth::kFloat) {
        throw RenderError("float frames are written as OpenEXR, not PNG: " + Quoted(path));
    }
    const fs::path temporary = TemporaryBeside(path);
    try {
        if (format == FileFormat::kPng) {
            WritePngFile(temporary, image);
        } else {
            WriteExrFile(temporary, image);
        }
        std::error_code ec;
        fs::rename(temporary, path, ec);
        if (ec) throw RenderError(ec.message());
    } catch (const RenderError& e) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw RenderError("cannot write " + Quoted(path) + ": " + e.what());
    }
}

}  // namespace corvane::cli
