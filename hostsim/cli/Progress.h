// What the user sees while frames render: a bar on a terminal (as wide as
// the terminal allows), one line per
// frame otherwise, nothing when quiet. Frames finish on several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

namespace corvane::cli {

class Progress {
  public:
    enum class Style { kQuiet, kLines, kBar };

    Progress(std::ostream& out, Style style, int total);

    // One frame written; safe to call from any thread.
    void FrameDone(const std::string& file);
    // Ends the bar and says how long it took.
    void Finish();

    // "3:07" or "1:02:03".
    static std::string Clock(double seconds);

  private:
    void DrawBar(double elapsed);

    std::ostream& out_;
    Style style_;
    int total_;
    int done_ = 0;
    std::size_t drawn_ = 0;  // characters of the bar's line last drawn
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
};

}  // namespace corvane::cli
