#pragma once
// Whether a channel of the sound server's backends is finished and drained:
// a receive on it then returns none at once, where one on an open channel
// waits out its whole minute. The half-minute bound tells the two apart on
// however loaded a machine.

#include <chrono>

#include "Base/Channel.h"

namespace ruvel::test {

template <class T>
bool finished(Channel<T>& channel) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    return !channel.receive({}, 60s) && std::chrono::steady_clock::now() - start < 30s;
}

}  // namespace ruvel::test
