#pragma once
// The retry loop of every remote client. An operation is run again after a
// wait when its answer's status is 429 or 5xx, or when it failed with a
// retryable TransportError (if the policy retries those), until the retries
// are used up; both kinds count against one attempt counter. The last
// response is returned even when its status asked for a retry; every other
// failure (Cancelled included) passes on unchanged at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "Base/Duration.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/Sleeper.h"

namespace ruvel {

struct RetryPolicy {
    int maxRetries = 0;
    Duration baseDelay;
    Duration maxDelay;  // bounds a wait only when the server sent Retry-After
    bool retryTransport = false;

    static const RetryPolicy standard;
    static const RetryPolicy immediate;

    static bool isRetryable(int status) { return status == 429 || (status >= 500 && status <= 599); }

    // The exclusive upper bound of the jitter: half the base delay in
    // milliseconds, and 1 below 4 ms.
    std::int64_t jitterCapMilliseconds() const;
    // baseDelay * 2^attempt (attempt clamped to 0...10) + jitter; a Retry-After
    // R makes it max(min(backoff, maxDelay), min(R, maxDelay)).
    Duration delay(int attempt, std::optional<Duration> retryAfter, Duration jitter) const;
    // The same with a fresh random jitter.
    Duration delay(int attempt, std::optional<Duration> retryAfter) const;

    HTTPResponse send(const Sleeper& sleeper, std::stop_token stop,
                      const std::function<HTTPResponse()>& operation) const;

    bool operator==(const RetryPolicy&) const = default;
};

inline const RetryPolicy RetryPolicy::standard{3, Duration::seconds(2), Duration::seconds(120), true};
inline const RetryPolicy RetryPolicy::immediate{3, Duration::milliseconds(1), Duration::milliseconds(5), true};

}  // namespace ruvel
