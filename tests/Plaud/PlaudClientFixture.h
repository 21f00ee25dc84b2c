#pragma once
// A client of the fake Plaud service over real HTTP, with a monotonic clock
// that only the sleeper moves, so the spacing's waits are exact.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Plaud/PlaudClient.h"
#include "Support/FakePlaud.h"
#include "Support/TempDir.h"

namespace ruvel::test {

// A short retry policy: its waits (1 to 2 ms) are told apart from the spacing's.
inline const RetryPolicy quickRetry{3, Duration::milliseconds(1), Duration::milliseconds(5), true};

struct PlaudClientFixture {
    static constexpr std::int64_t nowSeconds = 1'700'000'000;

    FakePlaud plaud;
    TempDir dir;
    CurlTransport api = CurlTransport::api(dir.path());
    CurlTransport storage = CurlTransport::storage(dir.path());
    std::atomic<std::int64_t> steadyNanoseconds{0};
    std::mutex waitsMutex;
    std::vector<Duration> waitList;

    TokenStore store() const { return TokenStore(dir / "app" / "tokens.json"); }
    Timestamp now() const { return Timestamp(nowSeconds, 0); }
    // Fresh tokens without an expiry of their own, obtained a minute ago.
    TokenSet freshTokens() const { return {"access-1", "refresh-1", "bearer", (nowSeconds - 60) * 1000}; }

    PlaudClient::Options options(Duration delay = Duration::milliseconds(250), bool autoRefresh = true,
                                 LinkPolicy links = LinkPolicy::allowAny) {
        Sleeper sleeper{[this](Duration d, std::stop_token) {
            {
                std::lock_guard lock(waitsMutex);
                waitList.push_back(d);
            }
            steadyNanoseconds += d.wholeSeconds() * 1'000'000'000 + d.subsecondNanoseconds();
        }};
        return {delay, quickRetry, sleeper, links, autoRefresh, WallClock::fixed(now()), [this] {
                    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steadyNanoseconds.load()));
                }};
    }
    std::unique_ptr<PlaudClient> client(PlaudClient::Options opts, TokenSet tokens) {
        return std::make_unique<PlaudClient>(plaud.apiBase(), store(), std::move(tokens), api, storage,
                                             std::move(opts));
    }
    std::unique_ptr<PlaudClient> client() { return client(options(), freshTokens()); }

    std::vector<Duration> waits() {
        std::lock_guard lock(waitsMutex);
        return waitList;
    }
    void advance(Duration d) { steadyNanoseconds += d.wholeSeconds() * 1'000'000'000 + d.subsecondNanoseconds(); }
};

}  // namespace ruvel::test
