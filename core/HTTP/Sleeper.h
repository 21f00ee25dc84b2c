#pragma once
// The replaceable way to wait between retries. `task()` waits on the steady
// clock and throws Cancelled as soon as the stop token is triggered; `none()`
// returns at once.

#include <functional>
#include <stop_token>

#include "Base/Duration.h"

namespace ruvel {

struct Sleeper {
    std::function<void(Duration, std::stop_token)> sleep;

    static Sleeper task();
    static Sleeper none();
};

}  // namespace ruvel
