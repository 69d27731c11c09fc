// Writing frames: PNG (8 and 16 bit) and OpenEXR (32-bit float), a row at a
// time from the picture held, under a temporary name that is renamed over
// the target when complete. Failures name their cause: a full disk, a
// file-size limit.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <vector>

#include "Errors.h"
#include "Files.h"
#include "ImageIO.h"
#include "Interrupt.h"
#include "PngErrors.h"

namespace corvane::cli {

namespace fs = std::filesystem;

namespace {

// A picture as rows of red, green, blue and alpha in the host's units of its
// depth, so an Image and a host frame are written by the same code.
struct RowSource {
    int width = 0;
    int height = 0;
    Depth depth = Depth::k8;
    // Fills `rgba` with row y, 4 * width floats, so the buffer passed in must hold that many. The
    // RowsOf closures refer to their picture rather than copy it, so the picture must outlive the
    // RowSource.
    std::function<void(int y, float* rgba)> row;
};

RowSource RowsOf(const Image& image) {
    return {image.width, image.height, image.depth, [&image](int y, float* rgba) {
                std::copy_n(image.At(0, y), std::size_t{4} * image.width, rgba);
            }};
}

RowSource RowsOf(const hostsim::Frame& frame) {
    return {frame.width(), frame.height(), frame.depth(), [&frame](int y, float* rgba) {
                for (int x = 0; x < frame.width(); ++x) {
                    const hostsim::Color c = frame.Get(x, y);
                    rgba[4 * x] = static_cast<float>(c.r);
                    rgba[4 * x + 1] = static_cast<float>(c.g);
                    rgba[4 * x + 2] = static_cast<float>(c.b);
                    rgba[4 * x + 3] = static_cast<float>(c.a);
                }
            }};
}

// A write that failed: the system's error number, or 0 and a reason.
struct WriteFailure {
    int error = 0;
    std::string reason;
};

// Loops because write may take fewer bytes than asked for, and tries again when a signal
// interrupts it. On false the callers read errno straight away, before another call can change it,
// and use EIO if it is zero.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A PNG being written. Each step runs under its own setjmp and holds only
// plain data, so libpng's longjmp skips no destructor.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrorSink sink;
    int fd = -1;
    int error = 0;  // errno of a failed write
    ~PngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// libpng calls this from inside the steps below. png_error does not return: it jumps to the setjmp
// of the step in progress, so the error number has to be stored first.
void PngWriteBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (!WriteAll(w->fd, data, size)) {
        w->error = errno != 0 ? errno : EIO;
        png_error(png, "Write Error");
    }
}

// Bytes go straight to the descriptor, so nothing is pending here. An empty function is still
// passed because libpng would replace a null one with a default that treats the io pointer as a
// FILE.
void PngFlush(png_structp) {}

bool PngWriteHeader(PngWriter* w, png_uint_32 width, png_uint_32 height, int bitDepth) {
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w->sink, OnPngError, OnPngWarning);
    if (w->png != nullptr) w->info = png_create_info_struct(w->png);
    if (w->png == nullptr || w->info == nullptr) {
        std::snprintf(w->sink.message, sizeof w->sink.message, "out of memory");
        return false;
    }
    // The jump target is valid only while the function that called setjmp is still running, so the
    // later steps set it anew rather than rely on this one.
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_set_write_fn(w->png, w, PngWriteBytes, PngFlush);
    png_set_IHDR(w->png, w->info, width, height, bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    return true;
}

bool PngWriteRow(PngWriter* w, png_bytep row) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_row(w->png, row);
    return true;
}

bool PngWriteEnd(PngWriter* w) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_end(w->png, nullptr);
    return true;
}

// Sends the header, the rows from top to bottom, then the end, and turns a false from a step into
// a WriteFailure. The throw happens here, outside libpng's calls, so the vectors and the writer
// are destroyed normally.
void WritePng(int fd, const RowSource& rows) {
    const bool deep = rows.depth == Depth::k16;
    std::vector<float> values(std::size_t{4} * rows.width);
    std::vector<unsigned char> bytes(values.size() * (deep ? 2 : 1));
    PngWriter w;
    w.fd = fd;
    const auto fail = [&] {
        throw WriteFailure{
            w.error, w.sink.message[0] != '\0' ? w.sink.message : "the PNG could not be written"};
    };
    if (!PngWriteHeader(&w, static_cast<png_uint_32>(rows.width),
                        static_cast<png_uint_32>(rows.height), deep ? 16 : 8)) {
        fail();
    }
    for (int y = 0; y < rows.height; ++y) {
        rows.row(y, values.data());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (deep) {
                const std::uint16_t v =
                    HostToPng16(static_cast<std::uint16_t>(std::clamp(values[i], 0.0f, 32768.0f)));
                // PNG stores 16-bit samples high byte first, whatever the machine's own order:
                // 0x1234 becomes 0x12, 0x34.
                bytes[2 * i] = static_cast<unsigned char>(v >> 8);
                bytes[2 * i + 1] = static_cast<unsigned char>(v & 0xff);
            } else {
                // The cast drops a fraction, so 254.9 is stored as 254, while 300 is first clamped
                // to 255.
                bytes[i] = static_cast<unsigned char>(std::clamp(values[i], 0.0f, 255.0f));
            }
        }
        if (!PngWriteRow(&w, bytes.data())) fail();
    }
    if (!PngWriteEnd(&w)) fail();
}

// OpenEXR's output to a file we opened. A failed write is kept as well as
// thrown: the library writes its table of row offsets as the file closes and
// swallows what goes wrong there.
class ExrOutput : public Imf::OStream {
  public:
    // The path only names the stream in the library's messages. Bytes go to the descriptor, which
    // stays the caller's to close.
    ExrOutput(int fd, const fs::path& path) : Imf::OStream(path.c_str()), fd_(fd) {}
    void write(const char c[], int n) override {
        if (!WriteAll(fd_, c, static_cast<std::size_t>(n))) {
            error_ = errno != 0 ? errno : EIO;
            throw Iex::IoExc(std::strerror(error_));
        }
    }
    // The library notes positions as it writes and later seeks back to fill in the row offsets, so
    // the descriptor must be seekable.
    std::uint64_t tellp() override {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) throw Iex::IoExc(std::strerror(errno));
        return static_cast<std::uint64_t>(at);
    }
    void seekp(std::uint64_t pos) override {
        if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) {
            error_ = errno;
            throw Iex::IoExc(std::strerror(errno));
        }
    }
    int error() const { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

void WriteExr(int fd, const fs::path& path, const RowSource& rows) {
    ExrOutput stream(fd, path);
    // Integer depths are scaled so that full scale becomes 1.0. Float rows skip this, so values
    // above 1.0 are kept.
    const double scale = 1.0 / FullScale(rows.depth);
    try {
        Imf::Header header(rows.width, rows.height);
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        // Declared inside the try block so that its destructor, which writes the row offsets, has
        // run before stream.error() is checked after the block. The stream is declared outside
        // because it has to outlive the file.
        Imf::OutputFile file(stream, header);
        // In bands of rows, so only the picture is ever held whole.
        constexpr int kBand = 64;
        std::vector<float> band(std::size_t{4} * rows.width * kBand);
        const std::size_t xStride = 4 * sizeof(float);
        const std::size_t yStride = xStride * static_cast<std::size_t>(rows.width);
        for (int y0 = 0; y0 < rows.height; y0 += kBand) {
            // The band's last row, inclusive. With 100 rows the bands are 0 to 63 and 64 to 99,
            // and the second writes 36 rows.
            const int y1 = std::min(y0 + kBand, rows.height) - 1;
            for (int y = y0; y <= y1; ++y) {
                float* row = &band[std::size_t{4} * rows.width * static_cast<std::size_t>(y - y0)];
                rows.row(y, row);
                if (rows.depth != Depth::kFloat) {
                    for (std::size_t i = 0; i < std::size_t{4} * rows.width; ++i) {
                        row[i] = static_cast<float>(row[i] * scale);
                    }
                }
            }
            // The library addresses rows by their place in the whole picture, while the buffer
            // holds one band. Slice::Make shifts the base pointer by the area's origin, so row 64
            // of the picture lands on the start of the buffer.
            const Imath::Box2i area(Imath::V2i(0, y0), Imath::V2i(rows.width - 1, y1));
            Imf::FrameBuffer buffer;
            for (int c = 0; c < 4; ++c) {
                buffer.insert(names[c],
                              Imf::Slice::Make(Imf::FLOAT, &band[c], area, xStride, yStride));
            }
            // Set again for every band because the base pointers depend on y0. writePixels then
            // goes on from the row after the last one written.
            file.setFrameBuffer(buffer);
            file.writePixels(y1 - y0 + 1);
        }
    } catch (const std::exception& e) {
        // An exception that did not come from the stream leaves error() at 0, so its text becomes
        // the reason shown.
        throw WriteFailure{stream.error(), e.what()};
    }
    if (stream.error() != 0) throw WriteFailure{stream.error(), ""};
}

// The message for a write that failed. A file-size limit is the user's to
// change, so it is bad input (exit 2); the rest are failures of the run.
[[noreturn]] void ThrowWriteError(const fs::path& path, const WriteFailure& failure) {
    const std::string name = "cannot write " + Quoted(path) + ": ";
    switch (failure.error) {
        case EFBIG:
            throw InputError(name + "file too large for the limit in force (ulimit -f)");
        case ENOSPC:
            throw RenderError(name + "no space left on the device");
        case 0:
            throw RenderError(name + failure.reason);
        default:
            throw RenderError(name + std::strerror(failure.error));
    }
}

// Called before any byte is written, so WritePng meets only 8- and 16-bit rows. OpenEXR takes
// every depth.
void CheckFormat(const fs::path& path, FileFormat format, Depth depth) {
    if (format == FileFormat::kPng && depth == Depth::kFloat) {
        throw RenderError("float frames are written as OpenEXR, not PNG: " + Quoted(path));
    }
}

void WriteTo(int fd, const fs::path& path, const fs::path& temporary, FileFormat format,
             const RowSource& rows) {
    try {
        if (format == FileFormat::kPng) {
            WritePng(fd, rows);
        } else {
            WriteExr(fd, temporary, rows);
        }
    } catch (const WriteFailure& failure) {
        ThrowWriteError(path, failure);
    }
}

// Refuses an unsuitable format before a file is made, then writes, closes, checks for a stop
// signal and only then renames. A failure before Commit leaves the target as it was.
void WriteAtomically(const fs::path& path, const RowSource& rows) {
    const FileFormat format = FormatForName(path);
    CheckFormat(path, format, rows.depth);
    TemporaryFile temporary(WriteTarget(path));
    const int fd = temporary.Open();
    if (fd < 0) ThrowWriteError(path, {errno, ""});
    try {
        WriteTo(fd, path, temporary.path(), format, rows);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Closing can report a write error held back until then, so the result is checked before the
    // rename. This sits outside the try block, so a failed close is not followed by a second one.
    if (::close(fd) != 0) ThrowWriteError(path, {errno, ""});
    StopIfInterrupted();
    try {
        temporary.Commit();
    } catch (const RenderError& e) {
        throw RenderError("cannot write " + Quoted(path) + ": " + e.what());
    }
}

}  // namespace

void WriteImageAtomically(const fs::path& path, const Image& image) {
    WriteAtomically(path, RowsOf(image));
}

void WriteFrameAtomically(const fs::path& path, const hostsim::Frame& frame) {
    WriteAtomically(path, RowsOf(frame));
}

// Writes into the caller's open descriptor, with no temporary file or rename, and leaves it open.
// After a failure the bytes already written stay there. `name` serves only for messages and as the
// stream's label.
void WriteImageToFile(int fd, const fs::path& name, FileFormat format, const Image& image) {
    CheckFormat(name, format, image.depth);
    WriteTo(fd, name, name, format, RowsOf(image));
}

}  // namespace corvane::cli
