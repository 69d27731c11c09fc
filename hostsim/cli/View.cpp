/*
 * Turns the text of the view options into numbers and rectangles, and maps a requested rectangle
 * onto the pixels of a reduced frame. The Parse functions see only the text, so they cannot tell
 * whether a request fits. ScaledRequest does that once the layer's size is known, and relies on
 * the non-negative edges that ParseRequest produces.
 */
#include "View.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "Errors.h"

namespace corvane::cli {
namespace {

constexpr long kLargest = 1000000;

const char* ResolutionName(int downsample) {
    switch (downsample) {
        case 2:
            return "half";
        case 3:
            return "third";
        case 4:
            return "quarter";
        default:
            return "full";
    }
}

const char* EveryNth(int downsample) {
    return downsample == 2 ? "second" : downsample == 3 ? "third" : "fourth";
}

// Smallest i with n * i >= v, for v >= 0.
long CeilDiv(long v, long n) {
    // Adding n - 1 before the truncating division rounds up: CeilDiv(5, 2) is 6 / 2 = 3, and
    // CeilDiv(4, 2) is 5 / 2 = 2.
    return (v + n - 1) / n;
}

}  // namespace

int ParseResolution(const std::string& text) {
    const std::pair<const char*, int> names[] = {
        {"full", 1}, {"half", 2}, {"third", 3}, {"quarter", 4}};
    for (const auto& [name, n] : names) {
        if (text == name) return n;
    }
    throw InputError("--resolution " + Quoted(text) + ": expected full, half, third or quarter");
}

PF_Field ParseField(const std::string& text) {
    if (text == "frame") return PF_Field_FRAME;
    if (text == "upper") return PF_Field_UPPER;
    if (text == "lower") return PF_Field_LOWER;
    throw InputError("--field " + Quoted(Shortened(text)) + ": expected upper, lower or frame");
}

PF_LRect ParseRequest(const std::string& text) {
    const std::string usage =
        "--request " + Quoted(text) +
        ": expected x,y,w,h in full-resolution layer pixels, e.g. 0,0,640,360";
    std::vector<long> values;
    std::size_t start = 0;
    // Stops at a fifth value, which is enough for the count check below to refuse the text.
    while (values.size() < 5) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma - start);
        // Seven digits keep stol in range and still admit kLargest. An empty item catches a
        // doubled or trailing comma, and a minus sign fails the digit test.
        if (item.empty() || item.size() > 7 ||
            !std::all_of(item.begin(), item.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            throw InputError(usage);
        }
        values.push_back(std::stol(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (values.size() != 4) throw InputError(usage);
    if (std::any_of(values.begin(), values.end(), [](long v) { return v > kLargest; })) {
        throw InputError("--request " + Quoted(text) + ": a value is too large");
    }
    if (values[2] == 0 || values[3] == 0) {
        throw InputError("--request " + Quoted(text) + ": width and height must be at least 1");
    }
    // Width and height become right and bottom edges, one past the last pixel. Each sum is at most
    // 2000000.
    return PF_LRect{static_cast<A_long>(values[0]), static_cast<A_long>(values[1]),
                    static_cast<A_long>(values[0] + values[2]),
                    static_cast<A_long>(values[1] + values[3])};
}

PF_LRect ScaledRequest(const PF_LRect& request, int downsample, int width, int height) {
    const auto describe = [&] {
        return std::to_string(request.left) + "," + std::to_string(request.top) + "," +
               std::to_string(request.right - request.left) + "," +
               std::to_string(request.bottom - request.top);
    };
    if (request.right > width || request.bottom > height) {
        throw InputError("--request " + describe() + " reaches beyond the layer, which is " +
                         std::to_string(width) + "x" + std::to_string(height) + " pixels");
    }
    const long n = std::max(downsample, 1);
    // Rounding both edges up keeps exactly the multiples of n inside the request: at half, columns
    // 3 to 7 (right edge 8) give 2 to 4, which are layer columns 4 and 6.
    const PF_LRect scaled{static_cast<A_long>(CeilDiv(request.left, n)),
                          static_cast<A_long>(CeilDiv(request.top, n)),
                          static_cast<A_long>(CeilDiv(request.right, n)),
                          static_cast<A_long>(CeilDiv(request.bottom, n))};
    // A narrow request can fall between rendered pixels: column 1 alone, at half, scales to left 1
    // and right 1.
    if (scaled.right <= scaled.left || scaled.bottom <= scaled.top) {
        throw InputError("--request " + describe() + " holds no pixel at " +
                         ResolutionName(downsample) + " resolution, which renders every " +
                         EveryNth(downsample) + " pixel");
    }
    return scaled;
}

}  // namespace corvane::cli
