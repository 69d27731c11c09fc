#include "ContactSheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace corvane::cli {

namespace {

constexpr int kGlyphW = 5;
constexpr int kGlyphH = 7;

// Five columns by seven rows, 'X' for a dot.
const std::map<char, const char*>& Glyphs() {
    static const std::map<char, const char*> glyphs = {
        {'A', " XXX X   XX   XXXXXXX   XX   XX   X"}, {'B', "XXXX X   XX   XXXXX X   XX   XXXXX "},
        {'C', " XXX X   XX    X    X    X   X XXX "}, {'D', "XXXX X   XX   XX   XX   XX   XXXXX "},
        {'E', "XXXXXX    X    XXXX X    X    XXXXX"}, {'F', "XXXXXX    X    XXXX X    X    X    "},
        {'G', " XXX X   XX    X XXXX   XX   X XXXX"}, {'H', "X   XX   XX   XXXXXXX   XX   XX   X"},
        {'I', " XXX   X    X    X    X    X   XXX "}, {'J', "  XXX   X    X    X    X X  X  XX  "},
        {'K', "X   XX  X X X  XX   X X  X  X X   X"}, {'L', "X    X    X    X    X    X    XXXXX"},
        {'M', "X   XXX XXX X XX   XX   XX   XX   X"}, {'N', "X   XXX  XX X XX  XXX   XX   XX   X"},
        {'O', " XXX X   XX   XX   XX   XX   X XXX "}, {'P', "XXXX X   XX   XXXXX X    X    X    "},
        {'Q', " XXX X   XX   XX   XX X XX  X  XX X"}, {'R', "XXXX X   XX   XXXXX X X  X  X X   X"},
        {'S', " XXXXX    X     XXX     X    XXXXX "}, {'T', "XXXXX  X    X    X    X    X    X  "},
        {'U', "X   XX   XX   XX   XX   XX   X XXX "}, {'V', "X   XX   XX   XX   XX   X X X   X  "},
        {'W', "X   XX   XX   XX X XX X XX X X X X "}, {'X', "X   XX   X X X   X   X X X   XX   X"},
        {'Y', "X   XX   X X X   X    X    X    X  "}, {'Z', "XXXXX    X   X   X   X   X    XXXXX"},
        {'0', " XXX X   XX  XXX X XXX  XX   X XXX "}, {'1', "  X   XX    X    X    X    X   XXX "},
        {'2', " XXX X   X    X   X   X   X   XXXXX"}, {'3', "XXXXX   X   X   XXX     XX   X XXX "},
        {'4', "   X   XX  X X X  X XXXXX   X    X "}, {'5', "XXXXXX    XXXX     X    XX   X XXX "},
        {'6', "  XX  X   X    XXXX X   XX   X XXX "}, {'7', "XXXXX    X   X   X   X    X    X   "},
        {'8', " XXX X   XX   X XXX X   XX   X XXX "}, {'9', " XXX X   XX   X XXXX    X   X  XX  "},
        {'-', "                XXX                "}, {'.', "                              XX   "},
        {'/', "    X    X   X   X   X   X    X    "}, {':', "      XX   XX         XX   XX      "},
        {' ', "                                   "},
    };
    return glyphs;
}

void FillRect(Image& image, int x0, int y0, int w, int h, const float rgb[3]) {
    for (int y = std::max(0, y0); y < std::min(image.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x0 + w); ++x) {
            float* p = image.At(x, y);
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 255.0f;
        }
    }
}

int TextWidth(const std::string& text, int scale) {
    return static_cast<int>(text.size()) * (kGlyphW + 1) * scale;
}

}  // namespace

void DrawText(Image& image, int x, int y, const std::string& text, int scale, const float rgb[3]) {
    const auto& glyphs = Glyphs();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        const auto it = glyphs.find(c);
        if (it == glyphs.end()) continue;
        const std::string dots = it->second;
        const int left = x + static_cast<int>(i) * (kGlyphW + 1) * scale;
        for (int row = 0; row < kGlyphH; ++row) {
            for (int col = 0; col < kGlyphW; ++col) {
                const std::size_t at = static_cast<std::size_t>(row * kGlyphW + col);
                if (at < dots.size() && dots[at] == 'X') {
                    FillRect(image, left + col * scale, y + row * scale, scale, scale, rgb);
                }
            }
        }
    }
}

Image MakeThumbnail(const Image& frame, int width) {
    width = std::max(1, std::min(width, frame.width));
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(frame.height) * width / frame.width)));
    const double scale = 1.0 / FullScale(frame.depth);
    Image thumb(width, height, Depth::k8);
    for (int ty = 0; ty < height; ++ty) {
        const int y0 = ty * frame.height / height;
        const int y1 = std::max(y0 + 1, (ty + 1) * frame.height / height);
        for (int tx = 0; tx < width; ++tx) {
            const int x0 = tx * frame.width / width;
            const int x1 = std::max(x0 + 1, (tx + 1) * frame.width / width);
            // Average premultiplied colour, so transparent pixels add no colour.
            double sum[4] = {};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const float* p = frame.At(x, y);
                    const double a = std::clamp(p[3] * scale, 0.0, 1.0);
                    for (int c = 0; c < 3; ++c) sum[c] += std::clamp(p[c] * scale, 0.0, 1.0) * a;
                    sum[3] += a;
                }
            }
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            const bool light = ((tx / 6) + (ty / 6)) % 2 == 0;
            const double checker = light ? 0.80 : 0.55;
            const double alpha = sum[3] / n;
            float* out = thumb.At(tx, ty);
            for (int c = 0; c < 3; ++c) {
                const double v = sum[c] / n + checker * (1.0 - alpha);
                out[c] = static_cast<float>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            }
            out[3] = 255.0f;
        }
    }
    return thumb;
}

Image MakeContactSheet(const std::vector<ContactRow>& rows, const std::vector<int>& frames) {
    constexpr int kGap = 4;
    constexpr int kText = 2;  // pixels per font dot
    int thumbW = 1;
    int thumbH = 1;
    std::size_t columns = frames.size();
    int labelW = 0;
    for (const auto& row : rows) {
        columns = std::max(columns, row.thumbnails.size());
        labelW = std::max(labelW, TextWidth(row.label, kText));
        if (!row.thumbnails.empty()) {
            thumbW = row.thumbnails.front().width;
            thumbH = row.thumbnails.front().height;
        }
    }
    const int headerH = kGlyphH * kText + 2 * kGap;
    const int left = 2 * kGap + labelW + 3 * kGap;
    const int width = left + static_cast<int>(columns) * (thumbW + kGap);
    const int height = headerH + static_cast<int>(rows.size()) * (thumbH + kGap) + kGap;
    Image sheet(width, height, Depth::k8);
    const float background[3] = {34, 36, 42};
    const float ink[3] = {225, 228, 235};
    FillRect(sheet, 0, 0, width, height, background);
    for (std::size_t c = 0; c < frames.size(); ++c) {
        const std::string number = std::to_string(frames[c]);
        const int x =
            left + static_cast<int>(c) * (thumbW + kGap) + (thumbW - TextWidth(number, kText)) / 2;
        DrawText(sheet, x, kGap, number, kText, ink);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int y = headerH + static_cast<int>(r) * (thumbH + kGap);
        DrawText(sheet, kGap * 2, y + (thumbH - kGlyphH * kText) / 2, rows[r].label, kText, ink);
        for (std::size_t c = 0; c < rows[r].thumbnails.size(); ++c) {
            const Image& thumb = rows[r].thumbnails[c];
            const int x = left + static_cast<int>(c) * (thumbW + kGap);
            for (int ty = 0; ty < std::min(thumb.height, thumbH); ++ty) {
                for (int tx = 0; tx < std::min(thumb.width, thumbW); ++tx) {
                    std::copy_n(thumb.At(tx, ty), 4, sheet.At(x + tx, y + ty));
                }
            }
        }
    }
    return sheet;
}

}  // namespace corvane::cli
