#include "Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace corvane::cli {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    // The first signal asks to stop cleanly; a second one insists.
    if (!caught.compare_exchange_strong(none, signal)) ::_exit(128 + signal);
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

int Interrupted() {
    return caught.load();
}

InterruptedError::InterruptedError(int sig)
    : std::runtime_error(std::string("stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                         "; frames already written are complete, nothing else was left"),
      signal(sig) {}

void StopIfInterrupted() {
    if (const int signal = Interrupted()) throw InterruptedError(signal);
}

}  // namespace corvane::cli
