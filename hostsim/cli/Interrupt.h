// Signals that end the program (Ctrl-C, SIGTERM, SIGHUP, ...): before the
// first frame they end it at once; during a render no new frame starts, a frame being written is
// thrown away with its temporary file, and the program exits 128 + the signal's number. A second
// signal ends it at once, after removing every temporary file. SIGXFSZ is
// ignored, so a write beyond a file-size limit fails (EFBIG) and is reported.
#pragma once

#include <stdexcept>

namespace corvane::cli {

// Installs the handlers. Until RenderingStarts, a signal ends the program at
// once (nothing is being written while files are read and checked); from
// then on Interrupted() tells whether a signal came.
void CatchInterrupts();
void RenderingStarts();

// The signal that asked us to stop, or 0.
int Interrupted();

// Thrown where work stops for a signal; main turns it into 128 + signal.
struct InterruptedError : std::runtime_error {
    explicit InterruptedError(int signal);
    int signal;
};

// Throws InterruptedError when a signal came.
void StopIfInterrupted();

// Temporary files being written, which a signal that ends the program at
// once removes. Register returns a slot for Forget; both are safe on any
// thread. Throws std::length_error when more are open than any run needs.
int RegisterTemporary(const char* path);
void ForgetTemporary(int slot);

}  // namespace corvane::cli
