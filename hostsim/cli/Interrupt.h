// Ctrl-C and SIGTERM during a render: no new frame starts, a frame being
// written is thrown away with its temporary file, and the program exits
// 130 (SIGINT) or 143 (SIGTERM). A second signal ends it at once.
#pragma once

#include <stdexcept>

namespace corvane::cli {

// Installs the handlers; from then on Interrupted() tells whether a signal came.
void CatchInterrupts();

// The signal that asked us to stop, or 0.
int Interrupted();

// Thrown where work stops for a signal; main turns it into 128 + signal.
struct InterruptedError : std::runtime_error {
    explicit InterruptedError(int signal);
    int signal;
};

// Throws InterruptedError when a signal came.
void StopIfInterrupted();

}  // namespace corvane::cli
