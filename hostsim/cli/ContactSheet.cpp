/*
 * Shrinks rendered frames into opaque 8-bit thumbnails and pastes them into one labelled grid
 * picture. MakeThumbnail maps each output pixel to a box of source pixels, averages it and blends
 * the result over a checkerboard. MakeContactSheet does no scaling: it measures labels and
 * thumbnails first, derives the sheet size from them, then draws, so thumbnails must already have
 * their final, equal size.
 */
#include "ContactSheet.h"

#include <algorithm>
#include <cmath>

#include "Drawing.h"

namespace corvane::cli {

Image MakeThumbnail(const Image& frame, int width, double gain) {
    // Never enlarges: a width above the frame's own is cut to it, and zero or less becomes 1.
    width = std::max(1, std::min(width, frame.width));
    const int height = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(frame.height) * width / frame.width)));
    const double scale = gain / FullScale(frame.depth);
    Image thumb(width, height, Depth::k8);
    for (int ty = 0; ty < height; ++ty) {
        // Integer bounds make neighbouring boxes meet without gap or overlap: 100 rows shrunk to
        // 30 give rows 3 to 5 for ty 1 and 6 to 9 for ty 2. The lower limit of one row keeps the
        // divisor n above zero.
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
                    // Alpha is scaled without the gain, so an exposure changes brightness but not
                    // transparency.
                    const double a = std::clamp(p[3] / FullScale(frame.depth), 0.0, 1.0);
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
                // The averaged colour is already weighted by alpha, so only the checkerboard needs
                // a weight. A box half covered by opaque white over a dark square gives 0.5 + 0.55
                // * 0.5 = 0.775, stored as 198.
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
    constexpr double kType = 13.0;  // pixels
    const Rgb background{34 / 255.0, 36 / 255.0, 42 / 255.0};
    const Rgb ink{225 / 255.0, 228 / 255.0, 235 / 255.0};
    int thumbW = 1;
    int thumbH = 1;
    std::size_t columns = frames.size();
    double labelW = 0.0;
    {
        // The sheet's width depends on the label widths, so a one-pixel canvas exists just to
        // measure text before the real one is made.
        const Canvas measure(1, 1, background);
        for (const auto& row : rows) {
            columns = std::max(columns, row.thumbnails.size());
            labelW = std::max(labelW, measure.MeasureText(row.label, kType).x);
            if (!row.thumbnails.empty()) {
                thumbW = row.thumbnails.front().width;
                thumbH = row.thumbnails.front().height;
            }
        }
    }
    const int headerH = static_cast<int>(kType * 1.5) + 2 * kGap;
    const int left = 2 * kGap + static_cast<int>(std::ceil(labelW)) + 3 * kGap;
    const int width = left + static_cast<int>(columns) * (thumbW + kGap);
    // With a 27-pixel header, two rows of 90-pixel thumbnails need 27 + 2 * 94 + 4 = 219 pixels.
    const int height = headerH + static_cast<int>(rows.size()) * (thumbH + kGap) + kGap;
    Canvas sheet(width, height, background);
    for (std::size_t c = 0; c < frames.size(); ++c) {
        const double x = left + static_cast<double>(c) * (thumbW + kGap) + thumbW / 2.0;
        sheet.Text(x, kGap, std::to_string(frames[c]), kType, ink, Align::kCentre);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int y = headerH + static_cast<int>(r) * (thumbH + kGap);
        const double textH = sheet.MeasureText(rows[r].label, kType).y;
        sheet.Text(2 * kGap, y + (thumbH - textH) / 2.0, rows[r].label, kType, ink);
        for (std::size_t c = 0; c < rows[r].thumbnails.size(); ++c) {
            sheet.Place(rows[r].thumbnails[c], left + static_cast<int>(c) * (thumbW + kGap), y);
        }
    }
    return sheet.Finish();
}

}  // namespace corvane::cli
