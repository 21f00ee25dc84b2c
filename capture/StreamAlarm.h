#pragma once
// Carries the failure of a running capture's stream (its device removed,
// the server gone) to the running watchers, which report it as a change: the
// recorder then makes the capture anew, and ends the recording when that
// fails too. After remove() returns, the listener is never called again.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace ruvel {

class StreamAlarm {
public:
    std::uint64_t add(std::function<void()> listener) {
        std::lock_guard lock(mutex_);
        listeners_.emplace(next_, std::move(listener));
        return next_++;
    }
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }
    void ring() {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : listeners_) listener();
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t next_ = 0;
};

}  // namespace ruvel
