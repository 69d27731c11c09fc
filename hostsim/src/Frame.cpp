// Frames that own their pixels, in the three formats and any row layout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "hostsim/hostsim.h"

namespace hostsim {

// The channel value that stands for full intensity. 16-bit channels top out at 32768, not 65535,
// and float has a nominal 1.0 that Set doesn't enforce.
double FullScale(Depth d) {
    switch (d) {
        case Depth::k8:
            return 255.0;
        case Depth::k16:
            return 32768.0;
        case Depth::kFloat:
            return 1.0;
    }
    return 1.0;
}

namespace {

constexpr std::uint8_t kPadCanary = 0xE7;

template <typename Pixel>
Color ToColor(const Pixel& p) {
    return Color{static_cast<double>(p.alpha), static_cast<double>(p.red),
                 static_cast<double>(p.green), static_cast<double>(p.blue)};
}

// Integer channels are clamped to 0..max and rounded; float channels are only narrowed, so
// negatives, values above 1 and NaN pass through.
template <typename Channel>
Channel ToChannel(double v, double max) {
    if constexpr (std::is_floating_point_v<Channel>) {
        (void)max;
        return static_cast<Channel>(v);
    } else {
        // The negated test also catches NaN, which fails every comparison and would otherwise
        // reach lround.
        if (!(v > 0)) return 0;
        if (v > max) v = max;
        // Halves round away from zero, so 127.5 is stored as 128. The clamping above keeps the
        // result within the channel's range.
        return static_cast<Channel>(std::lround(v));
    }
}

template <typename Pixel, typename Channel>
void FromColor(Pixel& p, const Color& c, double max) {
    p.alpha = ToChannel<Channel>(c.a, max);
    p.red = ToChannel<Channel>(c.r, max);
    p.green = ToChannel<Channel>(c.g, max);
    p.blue = ToChannel<Channel>(c.b, max);
}

// Bytes from one row to the next: the pixels, then the padding.
std::size_t Stride(const PF_LayerDef& world) {
    return static_cast<std::size_t>(std::abs(static_cast<std::ptrdiff_t>(world.rowbytes)));
}

std::string Describe(const Color& c) {
    std::ostringstream s;
    s << "(a " << c.a << ", r " << c.r << ", g " << c.g << ", b " << c.b << ")";
    return s.str();
}

}  // namespace

Frame::Frame(A_long width, A_long height, Depth depth, A_long padBytes, bool bottomUp) {
    Allocate(width, height, depth, padBytes, bottomUp);
}

// The copied world_ still points into the other frame's buffer until Rebind aims it at this
// frame's own bytes.
Frame::Frame(const Frame& other)
    : bytes_(other.bytes_), depth_(other.depth_), world_(other.world_) {
    Rebind();
}

Frame& Frame::operator=(const Frame& other) {
    if (this != &other) {
        bytes_ = other.bytes_;
        depth_ = other.depth_;
        world_ = other.world_;
        Rebind();
    }
    return *this;
}

Frame::Frame(Frame&& other) noexcept
    : bytes_(std::move(other.bytes_)), depth_(other.depth_), world_(other.world_) {
    Rebind();
    // The pixels now belong to this frame, so the source drops its pointer and size and is left as
    // a 0 by 0 frame.
    other.world_ = PF_LayerDef{};
}

Frame& Frame::operator=(Frame&& other) noexcept {
    // Without this test, a self-move would end by clearing the frame's own world_.
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        depth_ = other.depth_;
        world_ = other.world_;
        Rebind();
        other.world_ = PF_LayerDef{};
    }
    return *this;
}

std::size_t Frame::PixelSize() const {
    switch (depth_) {
        case Depth::k8:
            return sizeof(PF_Pixel);
        case Depth::k16:
            return sizeof(PF_Pixel16);
        case Depth::kFloat:
            return sizeof(PF_PixelFloat);
    }
    return sizeof(PF_Pixel);
}

PF_PixelFormat Frame::Format() const {
    switch (depth_) {
        case Depth::k8:
            return values::kPixelFormatArgb32;
        case Depth::k16:
            return values::kPixelFormatArgb64;
        case Depth::kFloat:
            return values::kPixelFormatArgb128;
    }
    return values::kPixelFormatInvalid;
}

void Frame::Allocate(A_long width, A_long height, Depth depth, A_long padBytes, bool bottomUp) {
    if (width < 0 || height < 0 || padBytes < 0) throw HostError("Frame: negative size");
    // Must be set before PixelSize is called below, since that reads depth_.
    depth_ = depth;
    // Three 8-bit pixels with padBytes 5 give 3 * 4 + 5 = 17 bytes per row.
    const std::size_t stride = static_cast<std::size_t>(width) * PixelSize() + padBytes;
    // Pixels start as all zero bytes, which is transparent black. At least one byte is kept so
    // that a frame with no pixels still gets a non-null data pointer from Rebind.
    bytes_.assign(std::max<std::size_t>(stride * height, 1), 0);
    world_ = PF_LayerDef{};
    world_.width = width;
    world_.height = height;
    // A negative row step marks a bottom-up frame. The unsigned stride is made signed before it is
    // negated.
    world_.rowbytes = static_cast<A_long>(bottomUp ? -static_cast<long>(stride) : stride);
    // Only 16-bit frames carry the deep flag; 8-bit and float frames have the same flags and are
    // told apart by depth_ or Format.
    world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == Depth::k16 ? PF_WorldFlag_DEEP : 0);
    world_.extent_hint = PF_LRect{0, 0, width, height};
    world_.pix_aspect_ratio = PF_RationalScale{1, 1};
    Rebind();
    for (A_long y = 0; y < height; ++y)
        std::memset(Row(y) + static_cast<std::size_t>(width) * PixelSize(), kPadCanary, padBytes);
}

// Recomputes world_.data from bytes_ and the sign of rowbytes. It has to run after any change to
// the buffer or to world_.
void Frame::Rebind() {
    if (bytes_.empty()) {
        world_.data = nullptr;
        return;
    }
    // Bottom-up rows start at the last one in memory.
    std::uint8_t* base = bytes_.data();
    // With a stride of 17 and 3 rows, row 0 starts at byte 34, and steps of -17 lead to bytes 17
    // and 0.
    if (world_.rowbytes < 0 && world_.height > 0) base += Stride(world_) * (world_.height - 1);
    world_.data = reinterpret_cast<PF_PixelPtr>(base);
}

// Channels come back in the depth's own units, such as 0..255 at 8 bits, not scaled to 0..1. Set
// takes the same units.
Color Frame::Get(A_long x, A_long y) const {
    switch (depth_) {
        case Depth::k8:
            return ToColor(At<PF_Pixel>(x, y));
        case Depth::k16:
            return ToColor(At<PF_Pixel16>(x, y));
        case Depth::kFloat:
            return ToColor(At<PF_PixelFloat>(x, y));
    }
    return {};
}

void Frame::Set(A_long x, A_long y, const Color& c) {
    const double max = FullScale(depth_);
    switch (depth_) {
        case Depth::k8:
            FromColor<PF_Pixel, A_u_char>(At<PF_Pixel>(x, y), c, max);
            break;
        case Depth::k16:
            FromColor<PF_Pixel16, A_u_short>(At<PF_Pixel16>(x, y), c, max);
            break;
        case Depth::kFloat:
            FromColor<PF_PixelFloat, PF_FpShort>(At<PF_PixelFloat>(x, y), c, max);
            break;
    }
}

void Frame::Fill(const Color& c) {
    for (A_long y = 0; y < height(); ++y)
        for (A_long x = 0; x < width(); ++x) Set(x, y, c);
}

// Fills the frame with a repeatable pattern: the same seed, size and depth give the same pixels,
// whatever the padding or row direction.
void Frame::FillPattern(std::uint32_t seed) {
    const double max = FullScale(depth_);
    // Multiplying by an odd number and adding a constant is one-to-one in 32 bits, so different
    // seeds start from different states.
    std::uint32_t s = seed * 2654435761u + 0x9E3779B9u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (A_long y = 0; y < height(); ++y) {
        for (A_long x = 0; x < width(); ++x) {
            // Mostly opaque, some translucent, a few fully transparent.
            const std::uint32_t pick = next() % 8;
            // Of the eight picks, 0 is transparent, 1 and 2 draw an alpha, and 3 to 7 are opaque.
            // Dividing by 999 lets the drawn values reach both 0 and full scale.
            const double a = pick == 0 ? 0.0 : pick < 3 ? (next() % 1000) / 999.0 : 1.0;
            // Braces evaluate left to right, which fixes the order of the draws. Colour is drawn
            // independently of alpha, so it may exceed it, and transparent pixels still carry
            // colour.
            Color c{a * max, (next() % 1000) / 999.0 * max, (next() % 1000) / 999.0 * max,
                    (next() % 1000) / 999.0 * max};
            Set(x, y, c);
        }
    }
}

bool Frame::SamePixels(const Frame& other) const {
    return FirstDifference(other).empty();
}

// Returns an empty string when the frames match, which SamePixels relies on; otherwise it
// describes the first differing pixel, going row by row from the top.
std::string Frame::FirstDifference(const Frame& other) const {
    // This has to come first: the loops below read the other frame's rows using this frame's width
    // and pixel size.
    if (width() != other.width() || height() != other.height() || depth_ != other.depth_) {
        std::ostringstream s;
        s << "frames differ in size or depth: " << width() << "x" << height() << "@"
          << static_cast<int>(depth_) << " vs " << other.width() << "x" << other.height() << "@"
          << static_cast<int>(other.depth_);
        return s.str();
    }
    // Padding is left out, so frames with different row layouts can still match.
    const std::size_t rowLen = static_cast<std::size_t>(width()) * PixelSize();
    for (A_long y = 0; y < height(); ++y) {
        const std::uint8_t* a = Row(y);
        const std::uint8_t* b = other.Row(y);
        // Comparing the whole row first means pixels are searched only in a row known to differ.
        if (std::memcmp(a, b, rowLen) == 0) continue;
        for (A_long x = 0; x < width(); ++x) {
            // Bytewise equal float pixels may still compare unequal (NaN); go by bytes.
            if (std::memcmp(a + x * PixelSize(), b + x * PixelSize(), PixelSize()) == 0) continue;
            std::ostringstream s;
            s << "pixel (" << x << ", " << y << "): " << Describe(Get(x, y)) << " vs "
              << Describe(other.Get(x, y));
            return s.str();
        }
    }
    return {};
}

// Checks that the bytes after each row's pixels still hold what Allocate wrote, which shows
// whether a writer ran past a row's end. For 3 8-bit pixels and padBytes 5, those are bytes 12 to
// 16. With no padding it returns true.
bool Frame::PaddingIntact() const {
    const std::size_t rowLen = static_cast<std::size_t>(width()) * PixelSize();
    for (A_long y = 0; y < height(); ++y) {
        const std::uint8_t* row = Row(y);
        for (std::size_t i = rowLen; i < Stride(world_); ++i)
            if (row[i] != kPadCanary) return false;
    }
    return true;
}

std::vector<PF_PathVertex> Vertices(std::initializer_list<std::array<double, 2>> points) {
    std::vector<PF_PathVertex> v;
    v.reserve(points.size());
    // The four zeros are the tangents, so the vertices are joined by straight edges.
    for (const auto& p : points) v.push_back(PF_PathVertex{p[0], p[1], 0, 0, 0, 0});
    return v;
}

}  // namespace hostsim
