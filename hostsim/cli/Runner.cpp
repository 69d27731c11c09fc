/*
 * Renders frames on a pool of threads that all run one loop: claim the next index, render,
 * deliver. A failure or a signal stops further claims, and the caller gets the first recorded
 * exception once the threads have ended.
 */
#include "Runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "Interrupt.h"

namespace corvane::cli {

void RenderFrames(const Session& session, const std::vector<int>& frames, RenderPath path, int jobs,
                  const std::function<void(int frame, const hostsim::Frame& image)>& deliver) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        while (!failed.load() && Interrupted() == 0) {
            // The atomic step gives each index to one thread; frames can still be delivered out of
            // order.
            const std::size_t i = next.fetch_add(1);
            if (i >= frames.size()) return;
            try {
                const hostsim::Frame image = session.Render(frames[i], path);
                deliver(frames[i], image);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed.store(true);
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                      std::max<std::size_t>(frames.size(), 1));
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& thread : pool) thread.join();
    }
    // The threads have been joined by now, so error is read without its mutex.
    if (error) std::rethrow_exception(error);
    StopIfInterrupted();
}

}  // namespace corvane::cli
