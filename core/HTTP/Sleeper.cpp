/*
 * Supplies two waits for the retry loop: one that a stop request can interrupt, and one that does
 * nothing and ignores the token.
 */
#include "HTTP/Sleeper.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Base/Error.h"

namespace ruvel {

Sleeper Sleeper::task() {
    return {[](Duration duration, std::stop_token stop) {
        // Checked before the duration, so even a zero wait throws once a stop was requested.
        if (stop.stop_requested()) throw Cancelled();
        if (duration <= Duration::zero()) return;
        std::mutex mutex;
        std::condition_variable_any wakeup;
        std::unique_lock lock(mutex);
        // Saturates instead of overflowing for very long waits.
        auto now = std::chrono::steady_clock::now();
        auto span = duration.toChrono();
        auto deadline = span >= std::chrono::steady_clock::time_point::max() - now
                            ? std::chrono::steady_clock::time_point::max()
                            : now + span;
        // The predicate stays false, so a spurious wakeup goes back to waiting; only the deadline
        // or the stop token ends it.
        wakeup.wait_until(lock, stop, deadline, [] { return false; });
        if (stop.stop_requested()) throw Cancelled();
    }};
}

Sleeper Sleeper::none() {
    return {[](Duration, std::stop_token) {}};
}

}  // namespace ruvel
