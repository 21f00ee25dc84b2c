#pragma once
// Idle libcurl multi handles, each keeping the connections of its earlier
// transfers open, so that a later call to the same host skips the connect
// and TLS handshakes. A handle serves one transfer at a time; the pool can
// be used from any thread.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace ruvel {

class CurlConnectionPool {
public:
    struct Deleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    using Handle = std::unique_ptr<CURLM, Deleter>;

    // Idle handles kept, and open connections kept by each.
    static constexpr std::size_t maxIdle = 4;
    static constexpr long maxConnectionsPerHandle = 4;

    // An idle handle, else a new one; null when curl cannot make one.
    Handle take();
    // Keeps the handle for a later call while fewer than maxIdle wait.
    void give(Handle handle);

private:
    std::mutex mutex_;
    std::vector<Handle> idle_;
};

}  // namespace ruvel
