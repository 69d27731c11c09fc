// Frames for the renderer tests. The buffer ends exactly at the last pixel of
// the last row in memory, so AddressSanitizer sees any read or write past a frame.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "model/RegionSettings.h"
#include "pf_pixels.h"

namespace corvane::test {

template <typename Pixel>
class TestFrame {
  public:
    // padBytes: extra bytes per row (a multiple of the channel size);
    // bottomUp: rows run upward in memory (negative rowbytes).
    TestFrame(int width, int height, int padBytes = 0, bool bottomUp = false)
        : padBytes_(padBytes), bottomUp_(bottomUp) {
        def_.width = width;
        def_.height = height;
        const long stride = static_cast<long>(width) * long{sizeof(Pixel)} + padBytes;
        if (width > 0 && height > 0) {
            bytes_ = static_cast<std::size_t>((height - 1) * stride +
                                              static_cast<long>(width) * long{sizeof(Pixel)});
            storage_.reset(new unsigned char[bytes_]);
            std::memset(storage_.get(), 0, bytes_);
            def_.data = reinterpret_cast<PF_PixelPtr>(storage_.get() +
                                                      (bottomUp ? (height - 1) * stride : 0));
        }
        def_.rowbytes = static_cast<A_long>(bottomUp ? -stride : stride);
    }

    PF_LayerDef& def() { return def_; }
    const PF_LayerDef& def() const { return def_; }
    int width() const { return def_.width; }
    int height() const { return def_.height; }

    Pixel& at(int x, int y) {
        return *reinterpret_cast<Pixel*>(reinterpret_cast<char*>(def_.data) +
                                         static_cast<long>(y) * def_.rowbytes +
                                         static_cast<long>(x) * long{sizeof(Pixel)});
    }
    const Pixel& at(int x, int y) const { return const_cast<TestFrame*>(this)->at(x, y); }

    // Same layout, same bytes.
    TestFrame Clone() const {
        TestFrame f(width(), height(), padBytes_, bottomUp_);
        f.CopyBytesFrom(*this);
        return f;
    }

    // Every byte, padding included.
    void CopyBytesFrom(const TestFrame& other) {
        if (bytes_ > 0) std::memcpy(storage_.get(), other.storage_.get(), bytes_);
    }
    bool SameBytes(const TestFrame& other) const {
        return bytes_ == other.bytes_ &&
               (bytes_ == 0 || std::memcmp(storage_.get(), other.storage_.get(), bytes_) == 0);
    }

    // Random content, padding included. A quarter of the channels sit at an
    // extreme (0, full scale, beyond it), the rest anywhere; float colours
    // reach outside [0, 1] and 16-bit channels above full scale, so clamping
    // is exercised.
    void Randomise(std::mt19937_64& rng) {
        for (std::size_t i = 0; i < bytes_; ++i) storage_[i] = static_cast<unsigned char>(rng());
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) at(x, y) = RandomPixel(rng);
        }
    }

    // For messages when SameBytes fails: the first pixel that differs, or that
    // only the padding does.
    std::string FirstDifference(const TestFrame& want) const {
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                const Pixel& a = at(x, y);
                const Pixel& b = want.at(x, y);
                if (std::memcmp(&a, &b, sizeof(Pixel)) != 0) {
                    std::ostringstream o;
                    o << "first differing pixel (" << x << ", " << y << "): got (" << +a.alpha
                      << ", " << +a.red << ", " << +a.green << ", " << +a.blue << "), want ("
                      << +b.alpha << ", " << +b.red << ", " << +b.green << ", " << +b.blue << ")";
                    return o.str();
                }
            }
        }
        return "padding bytes differ";
    }

    static Pixel RandomPixel(std::mt19937_64& rng) {
        using Channel = decltype(Pixel{}.alpha);
        const auto channel = [&rng]() -> Channel {
            const auto r = rng();
            const int pick = int(r % 16);
            if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) {
                const float extremes[] = {0.0f, 1.0f, -0.25f, 1.5f};
                const float any = -0.5f + 2.5f * float((r >> 8) % 100000) / 99999.0f;
                return pick < 4 ? extremes[pick] : any;
            } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
                const A_u_short extremes[] = {0, 32768, 32767, 65535};
                const A_u_short any = pick == 4 ? A_u_short(r >> 16) : A_u_short((r >> 16) % 32769);
                return pick < 4 ? extremes[pick] : any;
            } else {
                const A_u_char extremes[] = {0, 255, 255, 1};
                return pick < 4 ? extremes[pick] : A_u_char(r >> 16);
            }
        };
        Pixel p;
        p.alpha = channel();
        p.red = channel();
        p.green = channel();
        p.blue = channel();
        return p;
    }

  private:
    PF_LayerDef def_{};
    std::unique_ptr<unsigned char[]> storage_;
    std::size_t bytes_ = 0;
    int padBytes_;
    bool bottomUp_;
};

// A star of n vertices alternating between the outer radius (even vertices)
// and the inner one, the first at angle `phase` (radians).
inline Polygon Star(int n, double cx, double cy, double outer, double inner, double phase = 0) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double radius = i % 2 ? inner : outer;
        const double a = phase + 2 * std::numbers::pi * i / n;
        p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return p;
}

}  // namespace corvane::test
