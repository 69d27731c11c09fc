/*
 * Prepares text from users and libraries for messages, keeping it short and free of control
 * characters that would break a line. The quoting functions share AppendShown, which escapes and
 * cuts, and differ in their limits and quotes; OneLine cuts by itself and only replaces line
 * breaks.
 */
#include "Errors.h"

#include <cstdio>

namespace corvane::cli {

namespace {

// Bytes shown whole, and of a longer text its start and its end.
struct Cut {
    // Lengths count bytes before escaping. With kValue, 100 bytes are shown whole, while 101 are
    // cut to about the first 60 and the last 20.
    std::size_t longest, head, tail;
};
constexpr Cut kValue{100, 60, 20};
constexpr Cut kPath{400, 150, 200};

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        // Plain char may be signed; unsigned, the bytes of UTF-8 characters are 0x80 or more and
        // pass through unchanged.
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
    // Continuation bytes have the form 10xxxxxx, so stepping back over them reaches the byte that
    // begins the character. The head may thus lose a few bytes and the tail gain a few.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
        --at;
    }
    return at;
}

// The text escaped, cut if long; returns whether it was cut.
bool AppendShown(std::string& out, std::string_view text, const Cut& cut) {
    if (text.size() <= cut.longest) {
        AppendEscaped(out, text);
        return false;
    }
    AppendEscaped(out, text.substr(0, CharacterStart(text, cut.head)));
    out += "...";
    AppendEscaped(out, text.substr(CharacterStart(text, text.size() - cut.tail)));
    return true;
}

std::string CutMark(std::size_t size) {
    return " (cut from " + std::to_string(size) + " bytes)";
}

std::string QuotedWith(std::string_view text, const Cut& cut) {
    std::string shown = "\"";
    const bool wasCut = AppendShown(shown, text, cut);
    shown += '"';
    if (wasCut) shown += CutMark(text.size());
    return shown;
}

}  // namespace

std::string Shortened(std::string_view text) {
    std::string shown;
    if (AppendShown(shown, text, kValue)) shown += CutMark(text.size());
    return shown;
}

std::string Quoted(std::string_view text) {
    return QuotedWith(text, kValue);
}

std::string QuotedPath(std::string_view text) {
    return QuotedWith(text, kPath);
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
    // Keeps about 1800 bytes from the start and 150 from the end, which with the marks stays below
    // the limit.
    append(text.substr(0, CharacterStart(text, kLongestLine - 200)));
    line += " ... ";
    append(text.substr(CharacterStart(text, text.size() - 150)));
    line += CutMark(text.size());
    return line;
}

}  // namespace corvane::cli
