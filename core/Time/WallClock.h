#pragma once
// The injectable source of "now": components take a WallClock so their
// time rules can run against a fixed instant in tests. now() may be called
// from any thread and never fails.

#include <chrono>
#include <functional>
#include <utility>

#include "Time/Timestamp.h"

namespace ruvel {

class WallClock {
public:
    explicit WallClock(std::function<Timestamp()> now) : now_(std::move(now)) {}

    // The system time in whole milliseconds.
    static WallClock system() {
        return WallClock([] {
            auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
            return Timestamp::fromMilliseconds(now.time_since_epoch().count());
        });
    }
    static WallClock fixed(Timestamp instant) {
        return WallClock([instant] { return instant; });
    }

    Timestamp now() const { return now_(); }

private:
    std::function<Timestamp()> now_;
};

}  // namespace ruvel
