/*
 * Holds idle handles as a stack under one mutex: take() reuses the one given back last and creates
 * a new one outside the lock, while a handle given beyond maxIdle is freed.
 */
#include "HTTP/CurlConnectionPool.h"

namespace ruvel {

CurlConnectionPool::Handle CurlConnectionPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Handle handle = std::move(idle_.back());
            idle_.pop_back();
            return handle;
        }
    }
    Handle handle(curl_multi_init());
    if (handle) curl_multi_setopt(handle.get(), CURLMOPT_MAXCONNECTS, maxConnectionsPerHandle);
    return handle;
}

void CurlConnectionPool::give(Handle handle) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < maxIdle) idle_.push_back(std::move(handle));
}

}  // namespace ruvel
