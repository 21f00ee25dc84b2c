#pragma once
// How long a failed recording waits before its next attempt, shared by the
// transcription and processing passes: 15 minutes after the first failure,
// four times longer after each further one, the growth stopping at 4^10.

#include <algorithm>
#include <cstdint>

#include "Base/Duration.h"

namespace ruvel {

constexpr Duration retryWait(std::uint32_t attempts) {
    const std::uint32_t power = std::min<std::uint32_t>(attempts <= 1 ? 0 : attempts - 1, 10);
    std::int64_t factor = 1;
    for (std::uint32_t i = 0; i < power; ++i) factor *= 4;
    return Duration::seconds(900) * factor;
}

}  // namespace ruvel
