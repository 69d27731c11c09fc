/*
 * Reports rendering progress to a stream, as a redrawn bar or as one line per frame, and unless
 * quiet ends with a summary of count and time. The constructor starts the clock and draws the
 * empty bar, FrameDone raises the count and redraws or prints, and Finish closes the bar's line
 * and sums up. FrameDone and Finish take the mutex, and DrawBar relies on FrameDone holding it.
 * With a total of one frame or less no bar is drawn.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane::cli {

Progress::Progress(std::ostream& out, Style style, int total)
    : out_(out), style_(style), total_(total), start_(std::chrono::steady_clock::now()) {
    if (style_ == Style::kBar && total_ > 1) DrawBar(0.0);
}

std::string Progress::Clock(double seconds) {
    // Rounding comes before the split into fields, so 59.6 turns into 60 and reads "1:00", not
    // "0:60".
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

namespace {

// The terminal's width in characters, 80 when it cannot be told.
std::size_t TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return 80;
}

}  // namespace

void Progress::DrawBar(double elapsed) {
    char text[120];
    if (done_ == 0) {
        std::snprintf(text, sizeof text, " %d/%d frames", done_, total_);
    } else {
        const double rate = elapsed > 0.0 ? done_ / elapsed : 0.0;
        // The mean time per frame so far times the frames to go: 10 of 40 frames in 5 s leaves 0.5
        // * 30 = 15 s, shown as "0:15". The branch above keeps done_ from being zero here.
        const double left = elapsed / done_ * (total_ - done_);
        std::snprintf(text, sizeof text, " %d/%d frames  %.1f fps  %s left", done_, total_, rate,
                      Clock(left).c_str());
    }
    // The whole line fits the terminal, less one column so it never wraps:
    // the bar shrinks first, then the text is cut.
    constexpr std::size_t kMostBar = 30;
    const std::size_t columns = TerminalColumns() - 1;
    std::string line = text;
    // Two columns go to the brackets. With 79 columns and 33 characters of text, 44 are left and
    // the bar takes its full 30; 10 of 40 frames then fill 10 * 30 / 40 = 7 of them.
    const std::size_t room = columns > line.size() + 2 ? columns - line.size() - 2 : 0;
    const std::size_t width = std::min(kMostBar, room);
    if (width >= 5) {
        const std::size_t filled =
            total_ > 0 ? static_cast<std::size_t>(done_) * width / static_cast<std::size_t>(total_)
                       : width;
        std::string bar(filled, '#');
        bar.resize(width, '.');
        line = "[" + bar + "]" + line;
    }
    if (line.size() > columns) line.resize(columns);
    // Padded to the width drawn last, so a shorter line leaves nothing behind.
    if (line.size() < drawn_) line.resize(drawn_, ' ');
    drawn_ = line.size();
    out_ << '\r' << line << std::flush;
}

void Progress::FrameDone(const std::string& file) {
    std::lock_guard lock(mutex_);
    ++done_;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (style_ == Style::kLines) {
        out_ << "wrote " << file << " (" << done_ << "/" << total_ << ")\n" << std::flush;
    } else if (style_ == Style::kBar && total_ > 1) {
        DrawBar(elapsed);
    }
}

void Progress::Finish() {
    std::lock_guard lock(mutex_);
    if (style_ == Style::kQuiet) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (style_ == Style::kBar && total_ > 1) out_ << "\n";
    char line[120];
    std::snprintf(line, sizeof line, "rendered %d frame%s in %.2f s\n", done_,
                  done_ == 1 ? "" : "s", elapsed);
    out_ << line << std::flush;
}

}  // namespace corvane::cli
