#include "Frames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Errors.h"

namespace corvane::cli {

namespace {

constexpr long kMaxFrame = 1000000;

long ParseNumber(const std::string& text, const std::string& whole) {
    if (text.empty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        throw InputError("--frames \"" + whole +
                         "\": expected frame numbers like 7, 0-47 or 0,5,10-12");
    }
    const long value = std::stol(text);
    if (value > kMaxFrame) throw InputError("--frames \"" + whole + "\": frame number too large");
    return value;
}

}  // namespace

std::vector<int> ParseFrameList(const std::string& text) {
    std::vector<int> frames;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            frames.push_back(static_cast<int>(ParseNumber(item, text)));
        } else {
            const long first = ParseNumber(item.substr(0, dash), text);
            const long last = ParseNumber(item.substr(dash + 1), text);
            if (last < first) {
                throw InputError("--frames \"" + text + "\": range " + item + " runs backwards");
            }
            for (long f = first; f <= last; ++f) frames.push_back(static_cast<int>(f));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

bool HasFrameNumber(const std::filesystem::path& pattern) {
    return pattern.filename().string().find('#') != std::string::npos;
}

std::filesystem::path FrameFileName(const std::filesystem::path& pattern, int frame) {
    std::string name = pattern.filename().string();
    const std::size_t end = name.rfind('#');
    if (end == std::string::npos) return pattern;
    std::size_t begin = end;
    while (begin > 0 && name[begin - 1] == '#') --begin;
    const std::size_t width = end - begin + 1;
    std::string number = std::to_string(frame);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    name.replace(begin, width, number);
    return pattern.parent_path() / name;
}

}  // namespace corvane::cli
