/*
 * Runs an operation until its outcome is final, sleeping between tries for a time computed from
 * the attempt number, the server's Retry-After and a random jitter. The stop token goes only to
 * the sleeper, so the operation has to watch for a stop by itself.
 */
#include "HTTP/RetryPolicy.h"

#include <algorithm>

#include "Base/Log.h"
#include "Base/SystemRandom.h"
#include "HTTP/TransportError.h"

namespace ruvel {

std::int64_t RetryPolicy::jitterCapMilliseconds() const {
    std::int64_t ms = baseDelay.wholeMilliseconds();
    return ms < 4 ? 1 : ms / 2;
}

Duration RetryPolicy::delay(int attempt, std::optional<Duration> retryAfter, Duration jitter) const {
    // The clamp keeps the shift in range. With a base of 2 s, attempt 0 gives 2 s and attempt 2
    // gives 8 s, plus jitter.
    int n = std::clamp(attempt, 0, 10);
    Duration backoff = baseDelay * (std::int64_t{1} << n) + jitter;
    if (!retryAfter) return backoff;
    // With a 120 s maximum at attempt 1, a Retry-After of 200 s waits 120 s, and one of 1 s still
    // waits the backoff of about 4 s.
    return std::max(std::min(backoff, maxDelay), std::min(*retryAfter, maxDelay));
}

Duration RetryPolicy::delay(int attempt, std::optional<Duration> retryAfter) const {
    auto cap = static_cast<std::uint64_t>(jitterCapMilliseconds());
    auto jitter = Duration::milliseconds(static_cast<std::int64_t>(randomBelow(cap)));
    return delay(attempt, retryAfter, jitter);
}

HTTPResponse RetryPolicy::send(const Sleeper& sleeper, std::stop_token stop,
                               const std::function<HTTPResponse()>& operation) const {
    for (int attempt = 0;; ++attempt) {
        Duration wait;
        try {
            HTTPResponse response = operation();
            // `attempt` counts retries already made, so 3 retries allow four calls.
            if (!isRetryable(response.status) || attempt >= maxRetries) return response;
            wait = delay(attempt, response.retryAfter());
            Log::http.debug("retrying after status %{public}ld, request id %{public}s", response.status,
                            response.requestID().value_or("-"));
        } catch (const TransportError& error) {
            if (!retryTransport || !error.isRetryable() || attempt >= maxRetries) throw;
            Log::http.debug("transport error, retrying: %{public}s", error.message());
            wait = delay(attempt, std::nullopt);
        }
        sleeper.sleep(wait, stop);
    }
}

}  // namespace ruvel
