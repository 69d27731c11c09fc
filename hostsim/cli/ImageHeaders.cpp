#include "ImageHeaders.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Errors.h"
#include "Files.h"

namespace corvane::cli {

namespace fs = std::filesystem;

namespace {

// The most a byte of the file can unpack to. Deflate (zip) packs at most
// about 1032 bytes into one; OpenEXR's run lengths 64 and its wavelet and
// block codecs less than zip; its DCT codecs chain a 64-to-1 transform and zip.
constexpr double kMostZipUnpacking = 1032.0;

double MostExrUnpacking(int compression) {
    switch (compression) {
        case 0:  // none
            return 1.0;
        case 1:  // run lengths
            return 64.0;
        case 2:  // zip, a row at a time
        case 3:  // zip
        case 4:  // wavelet
        case 6:  // B44
        case 7:  // B44A
            return kMostZipUnpacking;
        case 5:  // PXR24: 32-bit floats kept as 24 bits, then zip
            return kMostZipUnpacking * 4.0 / 3.0;
        default:  // DWAA, DWAB and anything newer
            return kMostZipUnpacking * 64.0;
    }
}

// Rows in one block of a scan-line OpenEXR file, by compression; 0 when unknown.
int ExrRowsPerBlock(int compression) {
    switch (compression) {
        case 0:
        case 1:
        case 2:
            return 1;
        case 3:
        case 5:
            return 16;
        case 4:
        case 6:
        case 7:
        case 8:
            return 32;
        case 9:
            return 256;
        default:
            return 0;
    }
}

// Reads a file front to back, knowing its size, so a claimed length is
// compared with what is left before anything is read or skipped.
class HeaderReader {
  public:
    HeaderReader(const fs::path& path, std::FILE* file, const char* format)
        : path_(path), file_(file), format_(format) {
        struct stat info {};
        size_ = ::fstat(::fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    std::uint64_t size() const { return size_; }
    std::uint64_t left() const { return size_ - at_; }

    [[noreturn]] void Fail(const std::string& what) const {
        throw InputError("cannot read " + std::string(format_) + " " + Quoted(path_) + ": " + what);
    }

    // Reads n bytes that must be there.
    void Read(void* into, std::uint64_t n, const char* what) {
        if (n > left() || std::fread(into, 1, n, file_) != n) {
            Fail("the file ends inside " + std::string(what) + " (truncated?)");
        }
        at_ += n;
    }
    // Whether n more bytes can be read (false at the end of the file).
    bool Has(std::uint64_t n) const { return n <= left(); }

    void Skip(std::uint64_t n) {
        if (n > left() || std::fseek(file_, static_cast<long>(at_ + n), SEEK_SET) != 0) {
            Fail("the file ends before what it claims (truncated?)");
        }
        at_ += n;
    }

    // A NUL-ended name of at most `longest` bytes.
    std::string Name(std::size_t longest, const char* what) {
        std::string name;
        while (true) {
            char c = 0;
            Read(&c, 1, what);
            if (c == '\0') return name;
            if (name.size() == longest) Fail(std::string(what) + " is too long: damaged header");
            name += c;
        }
    }

  private:
    fs::path path_;
    std::FILE* file_;
    const char* format_;
    std::uint64_t size_ = 0;
    std::uint64_t at_ = 0;
};

std::uint32_t BigEndian32(const unsigned char* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::int32_t LittleEndian32(const unsigned char* b) {
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                     std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

// Refuses a size beyond the limit, or more data than the file could unpack
// to, before any pixel memory is taken.
void CheckClaimedSize(const HeaderReader& in, std::int64_t width, std::int64_t height,
                      double rawBytes, double packedBytes, double mostUnpacking) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width < 1 || height < 1) in.Fail("it claims an empty picture (" + size + ")");
    if (width > kMaxLayerSide || height > kMaxLayerSide) {
        in.Fail("it claims " + size + " pixels; a layer is at most " +
                std::to_string(kMaxLayerSide) + " pixels a side");
    }
    if (rawBytes > packedBytes * mostUnpacking + 65536.0) {
        in.Fail("it claims " + size + " pixels, more than its " + std::to_string(in.size()) +
                " bytes can hold (the file is truncated or damaged)");
    }
}

// Walks the chunks: each length must lie within the file. The image data's
// total bounds what the pixels can unpack to.
PictureHeader PngHeader(HeaderReader& in) {
    in.Skip(8);  // the signature
    PictureHeader header;
    std::uint32_t width = 0, height = 0;
    int bits = 0, channels = 0;
    bool interlaced = false;
    double packed = 0.0;
    for (bool first = true;; first = false) {
        if (!first && !in.Has(1)) break;  // no IEND: libpng says what is missing
        unsigned char head[8];
        in.Read(head, 8, "a chunk header");
        const std::uint32_t length = BigEndian32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (length > 0x7fffffffu || std::uint64_t{length} + 4 > in.left()) {
            in.Fail("its " + Quoted(type) + " chunk claims " + std::to_string(length) +
                    " bytes, more than the file holds (truncated or damaged)");
        }
        if (first) {
            if (type != "IHDR" || length != 13) in.Fail("it does not start with its header chunk");
            unsigned char ihdr[13];
            in.Read(ihdr, 13, "the header chunk");
            width = BigEndian32(ihdr);
            height = BigEndian32(ihdr + 4);
            bits = ihdr[8];
            const int colorType = ihdr[9];
            channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
            interlaced = ihdr[12] != 0;
            in.Skip(4);  // the CRC, which libpng checks
            continue;
        }
        if (type == "IDAT") packed += length;
        in.Skip(std::uint64_t{length} + 4);
        if (type == "IEND") break;
    }
    const double rowBytes = std::ceil(double(width) * channels * bits / 8.0);
    CheckClaimedSize(in, width, height, double(height) * (1.0 + rowBytes), packed,
                     kMostZipUnpacking);
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.depth = bits == 16 ? Depth::k16 : Depth::k8;
    // Read as 8- or 16-bit RGBA rows: one row, or all of them when interlaced.
    const std::uint64_t stride = std::uint64_t{width} * 4 * (bits == 16 ? 2 : 1);
    header.readingBytes = interlaced ? stride * height : stride;
    return header;
}

// Walks the header's attributes: each size must lie within the file. Reads
// the data window, the compression and the channels, and checks that the
// table of row offsets fits in the file.
PictureHeader ExrHeader(HeaderReader& in) {
    unsigned char start[8];
    in.Read(start, 8, "the header");
    const std::int32_t version = LittleEndian32(start + 4);
    const bool tiled = (version & 0x200) != 0;
    const bool longNames = (version & 0x400) != 0;
    const bool parts = (version & 0x1800) != 0;  // deep data or several parts
    const std::size_t longestName = longNames ? 255 : 31;
    std::int32_t window[4] = {0, 0, -1, -1};
    int compression = -1;
    double bytesPerPixel = 0.0;
    while (true) {
        const std::string name = in.Name(longestName, "an attribute name");
        if (name.empty()) break;
        const std::string type = in.Name(longestName, "an attribute type");
        unsigned char sizeBytes[4];
        in.Read(sizeBytes, 4, "an attribute size");
        const std::int32_t size = LittleEndian32(sizeBytes);
        if (size < 0 || static_cast<std::uint64_t>(size) > in.left()) {
            in.Fail("its header attribute " + Quoted(name) + " claims " + std::to_string(size) +
                    " bytes, more than the file holds (truncated or damaged)");
        }
        if (name == "dataWindow" && type == "box2i" && size == 16) {
            unsigned char box[16];
            in.Read(box, 16, "the data window");
            for (int k = 0; k < 4; ++k) window[k] = LittleEndian32(box + 4 * k);
        } else if (name == "compression" && type == "compression" && size == 1) {
            unsigned char c = 0;
            in.Read(&c, 1, "the compression");
            compression = c;
        } else if (name == "channels" && type == "chlist") {
            // Entries of a name, a pixel type and 12 bytes more; a NUL ends the list.
            std::int64_t left = size;
            bytesPerPixel = 0.0;
            while (left > 0) {
                const std::string channel = in.Name(longestName, "a channel name");
                left -= static_cast<std::int64_t>(channel.size()) + 1;
                if (channel.empty()) break;
                unsigned char entry[16];
                in.Read(entry, 16, "a channel");
                left -= 16;
                bytesPerPixel += LittleEndian32(entry) == 1 ? 2.0 : 4.0;  // half, else 32 bits
            }
            if (left < 0) in.Fail("its channel list runs beyond its size: damaged header");
            in.Skip(static_cast<std::uint64_t>(left));
        } else {
            in.Skip(static_cast<std::uint64_t>(size));
        }
    }
    const std::int64_t width = std::int64_t{window[2]} - window[0] + 1;
    const std::int64_t height = std::int64_t{window[3]} - window[1] + 1;
    CheckClaimedSize(in, width, height, double(width) * double(height) * bytesPerPixel,
                     static_cast<double>(in.size()), MostExrUnpacking(compression));
    // One 8-byte offset per block of rows follows the header.
    if (const int rows = ExrRowsPerBlock(compression); !tiled && !parts && rows > 0) {
        const std::uint64_t table = static_cast<std::uint64_t>((height + rows - 1) / rows) * 8;
        if (table > in.left()) {
            in.Fail("it claims " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels, whose table of row offsets alone is more than the file holds "
                    "(truncated or damaged)");
        }
    }
    PictureHeader header;
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.depth = Depth::kFloat;
    header.readingBytes = static_cast<std::uint64_t>(width) * 64 * 4 * sizeof(float);  // a band
    return header;
}

}  // namespace

PictureHeader ReadPictureHeader(const fs::path& path) {
    std::FILE* file = OpenInput(path, "image");
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char kExr[4] = {0x76, 0x2f, 0x31, 0x01};
    const bool png = got == 8 && std::memcmp(magic, kPng, 8) == 0;
    const bool exr = got >= 4 && std::memcmp(magic, kExr, 4) == 0;
    try {
        if (!png && !exr) {
            throw InputError("cannot read image " + Quoted(path) +
                             ": neither a PNG nor an OpenEXR file");
        }
        std::rewind(file);
        HeaderReader in(path, file, png ? "PNG" : "OpenEXR");
        const PictureHeader header = png ? PngHeader(in) : ExrHeader(in);
        std::fclose(file);
        return header;
    } catch (...) {
        std::fclose(file);
        throw;
    }
}

void CheckSameSize(const fs::path& path, const PictureHeader& header, std::int64_t width,
                   std::int64_t height) {
    if (width != header.width || height != header.height) {
        throw InputError("cannot read image " + Quoted(path) + ": its header says " +
                         std::to_string(header.width) + "x" + std::to_string(header.height) +
                         " and then " + std::to_string(width) + "x" + std::to_string(height) +
                         " (damaged)");
    }
}

}  // namespace corvane::cli
