#include "Errors.h"

#include <cstdio>

namespace corvane::cli {

namespace {

constexpr std::size_t kLongest = 100;  // bytes shown whole
constexpr std::size_t kHead = 60;      // kept of a longer text: its start ...
constexpr std::size_t kTail = 20;      // ... and its end

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        }
    }
}

// Moves a cut off the middle of a UTF-8 sequence, towards the text's start.
std::size_t CharacterStart(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
        --at;
    }
    return at;
}

// The text escaped, cut if long; returns whether it was cut.
bool AppendShown(std::string& out, std::string_view text) {
    if (text.size() <= kLongest) {
        AppendEscaped(out, text);
        return false;
    }
    AppendEscaped(out, text.substr(0, CharacterStart(text, kHead)));
    out += "...";
    AppendEscaped(out, text.substr(CharacterStart(text, text.size() - kTail)));
    return true;
}

std::string CutMark(std::size_t size) {
    return " (cut from " + std::to_string(size) + " bytes)";
}

}  // namespace

std::string Shortened(std::string_view text) {
    std::string shown;
    if (AppendShown(shown, text)) shown += CutMark(text.size());
    return shown;
}

std::string Quoted(std::string_view text) {
    std::string shown = "\"";
    const bool cut = AppendShown(shown, text);
    shown += '"';
    if (cut) shown += CutMark(text.size());
    return shown;
}

std::string OneLine(std::string_view text) {
    constexpr std::size_t kLongestLine = 2000;
    std::string line;
    const auto append = [&](std::string_view part) {
        for (char c : part) line += c == '\n' || c == '\r' ? ' ' : c;
    };
    if (text.size() <= kLongestLine) {
        append(text);
        return line;
    }
    append(text.substr(0, CharacterStart(text, kLongestLine - 200)));
    line += " ... ";
    append(text.substr(CharacterStart(text, text.size() - 150)));
    line += CutMark(text.size());
    return line;
}

}  // namespace corvane::cli
