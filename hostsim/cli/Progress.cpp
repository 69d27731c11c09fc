#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::cli {

Progress::Progress(std::ostream& out, Style style, int total)
    : out_(out), style_(style), total_(total), start_(std::chrono::steady_clock::now()) {
    if (style_ == Style::kBar && total_ > 1) DrawBar(0.0);
}

std::string Progress::Clock(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

void Progress::DrawBar(double elapsed) {
    constexpr int kWidth = 30;
    const int filled = total_ > 0 ? done_ * kWidth / total_ : kWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    char line[160];
    if (done_ == 0) {
        std::snprintf(line, sizeof line, "\r[%s] %d/%d frames", bar.c_str(), done_, total_);
    } else {
        const double rate = elapsed > 0.0 ? done_ / elapsed : 0.0;
        const double left = elapsed / done_ * (total_ - done_);
        std::snprintf(line, sizeof line, "\r[%s] %d/%d frames  %.1f fps  %s left ", bar.c_str(),
                      done_, total_, rate, Clock(left).c_str());
    }
    out_ << line << std::flush;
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
