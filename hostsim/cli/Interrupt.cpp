#include "Interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace corvane::cli {

namespace {

std::atomic<int> caught{0};
std::atomic<bool> rendering{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals whose default is to end the program and that a user or the
// system sends to ask for it.
struct StopSignal {
    int number;
    const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGXCPU, "SIGXCPU"}, {SIGPROF, "SIGPROF"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPWR, "SIGPWR"},
};

// One slot per file being written: free (0), being filled (1), or naming a
// file (2) that the handler may remove. Plain arrays, so the handler only
// reads memory and calls unlink and _exit, which are safe there.
constexpr int kSlots = 512;  // a writer per job (256 at most), and to spare
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot slots[kSlots];

void RemoveTemporaries() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    }
}

void StopAtOnce(int signal, const char* why) {
    RemoveTemporaries();
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, why, std::strlen(why));
    ::_exit(128 + signal);
}

extern "C" void OnStopSignal(int signal) {
    // Reading and checking leave nothing behind: stop there and then.
    if (!rendering.load()) StopAtOnce(signal, "corvane-render: stopped by a signal\n");
    int none = 0;
    // During a render the first signal asks to stop cleanly; a second one insists.
    if (!caught.compare_exchange_strong(none, signal)) {
        StopAtOnce(signal, "corvane-render: stopped at once by a second signal\n");
    }
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Each handler runs with the others held off, so two at once cannot both
    // take the first signal's part.
    for (const StopSignal& s : kStopSignals) sigaddset(&action.sa_mask, s.number);
    action.sa_flags = 0;
    for (const StopSignal& s : kStopSignals) ::sigaction(s.number, &action, nullptr);
    // Beyond a file-size limit a write then fails with EFBIG, which is
    // reported, instead of ending the program in the middle of a file.
    ::signal(SIGXFSZ, SIG_IGN);
}

void RenderingStarts() {
    rendering.store(true);
}

int Interrupted() {
    return caught.load();
}

namespace {

std::string SignalName(int signal) {
    for (const StopSignal& s : kStopSignals) {
        if (s.number == signal) return s.name;
    }
    return "signal " + std::to_string(signal);
}

}  // namespace

InterruptedError::InterruptedError(int sig)
    : std::runtime_error("stopped by " + SignalName(sig) +
                         "; frames already written are complete, nothing else was left"),
      signal(sig) {}

void StopIfInterrupted() {
    if (const int signal = Interrupted()) throw InterruptedError(signal);
}

int RegisterTemporary(const char* path) {
    if (std::strlen(path) >= PATH_MAX) throw std::length_error("temporary file name too long");
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        if (slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
            std::strcpy(slots[i].path, path);
            slots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    throw std::length_error("too many temporary files at once");
}

void ForgetTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

}  // namespace corvane::cli
