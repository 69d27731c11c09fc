/*
 * Reads frame lists and builds output names. ParseFrameList splits the text at commas, checks each
 * number or range against the scene and merges it into a map of spans, which is expanded into
 * single frames only at the end. FrameFileName puts a frame number into a pattern and works on the
 * file name alone, leaving folders as they are.
 */
#include "Frames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>

#include "Errors.h"

namespace corvane::cli {

namespace {

constexpr long kMaxFrame = 1000000;

std::string Usage(const std::string& whole) {
    return "--frames " + Quoted(whole) + ": expected frame numbers like 7, 0-47 or 0,5,10-12";
}

long ParseNumber(const std::string& text, const std::string& whole) {
    // Digits alone are accepted, so signs and spaces fail. An empty text comes from a list such as
    // "1,,2" or from "-5", where nothing precedes the dash.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        throw InputError(Usage(whole));
    }
    // The length is tested first, so stol never sees a number too large for it; seven digits are
    // enough for the limit.
    if (text.size() > 7 || std::stol(text) > kMaxFrame) {
        throw InputError("--frames: frame " + Shortened(text) + " is beyond " +
                         std::to_string(kMaxFrame) + ", the last frame a scene can have");
    }
    return std::stol(text);
}

// Adds frames a..b to disjoint, non-adjacent spans (first -> last), merging.
void AddSpan(std::map<long, long>& spans, long a, long b) {
    // Since the spans neither overlap nor touch, at most one that starts at or before a can reach
    // it. Adding 6-9 to 0-5 and 10-12 first takes in 0-5, as 5 + 1 reaches 6, then 10-12, as 10 is
    // next to 9, and leaves 0-12.
    auto next = spans.upper_bound(a);
    if (next != spans.begin()) {
        const auto before = std::prev(next);
        if (before->second + 1 >= a) {
            a = before->first;
            // The earlier span may reach past the new one.
            b = std::max(b, before->second);
            spans.erase(before);
        }
    }
    while (next != spans.end() && next->first <= b + 1) {
        b = std::max(b, next->second);
        next = spans.erase(next);
    }
    spans.emplace(a, b);
}

}  // namespace

std::vector<int> ParseFrameList(const std::string& text, int first, int last) {
    std::map<long, long> spans;
    const auto within = [&](long frame) {
        if (frame < first || frame > last) {
            throw InputError("--frames: frame " + std::to_string(frame) +
                             " is outside the scene's frames " + std::to_string(first) + "-" +
                             std::to_string(last));
        }
        return frame;
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // After the last comma, find gives npos and the count is larger than what remains, so
        // substr takes the rest.
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            const long frame = within(ParseNumber(item, text));
            AddSpan(spans, frame, frame);
        } else {
            const long from = ParseNumber(item.substr(0, dash), text);
            const long to = ParseNumber(item.substr(dash + 1), text);
            if (to < from) {
                throw InputError("--frames: range " + Shortened(item) + " runs backwards");
            }
            // The first frame of the range outside the scene, if any.
            within(std::max(from, std::min<long>(to, long{last} + 1)));
            AddSpan(spans, within(from), to);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<int> frames;
    for (const auto& [from, to] : spans) {
        // The map is sorted and its spans are disjoint, so the frames come out ascending and
        // without repeats.
        for (long f = from; f <= to; ++f) frames.push_back(static_cast<int>(f));
    }
    return frames;
}

bool HasFrameNumber(const std::filesystem::path& pattern) {
    return pattern.filename().string().find('#') != std::string::npos;
}

std::filesystem::path FrameFileName(const std::filesystem::path& pattern, int frame) {
    std::string name = pattern.filename().string();
    // Only the last run counts: "shot#_###.png" with frame 12 becomes "shot#_012.png".
    const std::size_t end = name.rfind('#');
    if (end == std::string::npos) return pattern;
    std::size_t begin = end;
    while (begin > 0 && name[begin - 1] == '#') --begin;
    const std::size_t width = end - begin + 1;
    std::string number = std::to_string(frame);
    // A number longer than the run is kept whole, so "#" with 120 gives 120.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    name.replace(begin, width, number);
    return pattern.parent_path() / name;
}

}  // namespace corvane::cli
