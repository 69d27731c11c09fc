#include "ImageIO.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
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
#include "Interrupt.h"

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

// libpng's own words for a short read or write, said for a user.
std::string PngReason(const PngErrorSink& sink, bool reading) {
    const std::string message = sink.message;
    if (message == "Read Error") return "the file ends before its image data does (truncated?)";
    if (message == "Write Error") return std::string("the data could not be written");
    if (message.empty()) return reading ? "not a readable PNG" : "the PNG could not be written";
    return message;
}

// A PNG being read. Each step below runs under its own setjmp and holds only
// plain data, so libpng's longjmp skips no destructor; this frees the rest.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrorSink sink;
    ~PngReader() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

bool PngReadHeader(PngReader* r, std::FILE* file) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->sink, OnPngError, OnPngWarning);
    if (r->png != nullptr) r->info = png_create_info_struct(r->png);
    if (r->png == nullptr || r->info == nullptr) {
        std::snprintf(r->sink.message, sizeof r->sink.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(r->png))) return false;
    // The size is checked against our own limit, with a better message.
    png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_init_io(r->png, file);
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
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xffff, PNG_FILLER_AFTER);
    }
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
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

// The most a byte of the file can unpack to. Deflate (zip) packs at most
// about 1032 bytes into one; OpenEXR's run lengths 64 and its wavelet and
// block codecs less than zip; its DCT codecs chain a 64-to-1 transform and zip.
constexpr double kMostPngUnpacking = 1032.0;

double MostExrUnpacking(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION:
            return 1.0;
        case Imf::RLE_COMPRESSION:
            return 64.0;
        case Imf::ZIPS_COMPRESSION:
        case Imf::ZIP_COMPRESSION:
        case Imf::PIZ_COMPRESSION:
        case Imf::B44_COMPRESSION:
        case Imf::B44A_COMPRESSION:
            return 1032.0;
        case Imf::PXR24_COMPRESSION:  // 32-bit floats kept as 24 bits, then zip
            return 1032.0 * 4.0 / 3.0;
        default:
            return 1032.0 * 64.0;
    }
}

std::uintmax_t FileSize(std::FILE* file) {
    struct stat info {};
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

// Refuses a size beyond the limit, or more data than the file could unpack
// to, before any pixel memory is taken.
void CheckClaimedSize(const fs::path& path, const char* format, std::int64_t width,
                      std::int64_t height, double rawBytes, std::uintmax_t fileSize,
                      double mostUnpacking) {
    const std::string name = std::string("cannot read ") + format + " " + Quoted(path) + ": ";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1)
        throw InputError(name + "it claims an empty picture (" + size + ")");
    if (width > kMaxLayerSide || height > kMaxLayerSide) {
        throw InputError(name + "it claims " + size + " pixels; a layer is at most " +
                         std::to_string(kMaxLayerSide) + " pixels a side");
    }
    if (rawBytes > static_cast<double>(fileSize) * mostUnpacking + 65536.0) {
        throw InputError(name + "it claims " + size + " pixels, more than its " +
                         std::to_string(fileSize) +
                         " bytes can hold (the file is truncated or damaged)");
    }
}

// A frame at `depth` for pixels whose channels are in `from`'s units.
struct FrameFiller {
    hostsim::Frame frame;
    Depth from;
    void Put(int x, int y, double r, double g, double b, double a) {
        const Depth to = frame.depth();
        frame.Set(x, y,
                  {ToDepth(a, from, to), ToDepth(r, from, to), ToDepth(g, from, to),
                   ToDepth(b, from, to)});
    }
};

hostsim::Frame ReadPng(const fs::path& path, std::FILE* file, const DepthChoice& depthFor) {
    PngReader reader;
    const auto fail = [&] {
        throw InputError("cannot read PNG " + Quoted(path) + ": " + PngReason(reader.sink, true));
    };
    if (!PngReadHeader(&reader, file)) fail();
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    const int fileBits = png_get_bit_depth(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    const double rowBytes = std::ceil(double(width) * channels * fileBits / 8.0);
    CheckClaimedSize(path, "PNG", width, height, double(height) * (1.0 + rowBytes), FileSize(file),
                     kMostPngUnpacking);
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
                c[k] = deep ? PngToHost16(
                                  static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]))
                            : row[i];
            }
            out.Put(static_cast<int>(x), static_cast<int>(y), c[0], c[1], c[2], c[3]);
        }
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            unsigned char* row = passes > 1 ? &bytes[stride * y] : bytes.data();
            if (!PngReadRow(&reader, row)) fail();
            if (passes == 1) put(y, row);
        }
    }
    if (passes > 1) {
        for (png_uint_32 y = 0; y < height; ++y) put(y, &bytes[stride * y]);
    }
    if (!PngReadEnd(&reader)) fail();
    return std::move(out.frame);
}

hostsim::Frame ReadExr(const fs::path& path, std::FILE* opened, const DepthChoice& depthFor) {
    const std::uintmax_t fileSize = FileSize(opened);
    std::fclose(opened);
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i window = file.header().dataWindow();
        const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
        const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
        const Imf::ChannelList& channels = file.header().channels();
        double bytesPerPixel = 0.0;
        for (auto c = channels.begin(); c != channels.end(); ++c) {
            bytesPerPixel += c.channel().type == Imf::HALF ? 2.0 : 4.0;
        }
        CheckClaimedSize(path, "OpenEXR", width, height,
                         double(width) * double(height) * bytesPerPixel, fileSize,
                         MostExrUnpacking(file.header().compression()));
        const bool luminanceOnly =
            channels.findChannel("R") == nullptr && channels.findChannel("G") == nullptr &&
            channels.findChannel("B") == nullptr && channels.findChannel("Y") != nullptr;
        const char* names[4] = {luminanceOnly ? "Y" : "R", "G", "B", "A"};
        FrameFiller out{hostsim::Frame(static_cast<A_long>(width), static_cast<A_long>(height),
                                       depthFor(Depth::kFloat)),
                        Depth::kFloat};
        // Read in bands of rows, so only the frame is held whole.
        constexpr int kBand = 64;
        std::vector<float> band(static_cast<std::size_t>(width) * kBand * 4);
        const std::size_t xStride = 4 * sizeof(float);
        const std::size_t yStride = xStride * static_cast<std::size_t>(width);
        for (int y0 = window.min.y; y0 <= window.max.y; y0 += kBand) {
            const int y1 = static_cast<int>(
                std::min<std::int64_t>(std::int64_t{y0} + kBand - 1, window.max.y));
            const Imath::Box2i rows(Imath::V2i(window.min.x, y0), Imath::V2i(window.max.x, y1));
            Imf::FrameBuffer buffer;
            for (int c = 0; c < 4; ++c) {
                if (luminanceOnly && c > 0 && c < 3) continue;
                buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, &band[c], rows, xStride,
                                                         yStride, 1, 1, c == 3 ? 1.0 : 0.0));
            }
            file.setFrameBuffer(buffer);
            file.readPixels(y0, y1);
            for (int y = y0; y <= y1; ++y) {
                for (std::int64_t x = 0; x < width; ++x) {
                    const float* p = &band[(static_cast<std::size_t>(y - y0) * width + x) * 4];
                    const float g = luminanceOnly ? p[0] : p[1];
                    const float b = luminanceOnly ? p[0] : p[2];
                    out.Put(static_cast<int>(x), y - window.min.y, p[0], g, b, p[3]);
                }
            }
        }
        return std::move(out.frame);
    } catch (const InputError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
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
// Its length does not grow with the target's, so a name the file system
// takes always has a temporary name it takes too.
fs::path TemporaryBeside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    std::string name = ".corvane-render-";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(counter++);
    name += ".tmp";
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
    if (!ok) throw RenderError(PngReason(sink, false));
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

hostsim::Frame ReadLayer(const fs::path& path, const DepthChoice& depthFor) {
    std::FILE* file = OpenInput(path, "image");
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char kExr[4] = {0x76, 0x2f, 0x31, 0x01};
    if (got >= 4 && std::memcmp(magic, kExr, 4) == 0) return ReadExr(path, file, depthFor);
    if (got == 8 && std::memcmp(magic, kPng, 8) == 0) {
        std::rewind(file);
        try {
            hostsim::Frame frame = ReadPng(path, file, depthFor);
            std::fclose(file);
            return frame;
        } catch (...) {
            std::fclose(file);
            throw;
        }
    }
    std::fclose(file);
    throw InputError("cannot read image " + Quoted(path) + ": neither a PNG nor an OpenEXR file");
}

Image ReadImage(const fs::path& path) {
    return ToImage(ReadLayer(path, [](Depth own) { return own; }));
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
        if (const int signal = Interrupted()) {
            fs::remove(temporary, ec);
            throw InterruptedError(signal);
        }
        fs::rename(temporary, path, ec);
        if (ec) throw RenderError(ec.message());
    } catch (const RenderError& e) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw RenderError("cannot write " + Quoted(path) + ": " + e.what());
    }
}

}  // namespace corvane::cli
