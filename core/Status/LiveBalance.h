#pragma once
// An ElevenLabs balance read from the service in this run of the program,
// with the period's credits from the subscription it was estimated from.

#include <cstdint>
#include <optional>

#include "Scribe/Balance.h"
#include "Scribe/ScribeAnswers.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct LiveBalance {
    Balance balance;
    Timestamp checkedAt;
    std::optional<std::uint64_t> creditsUsed;
    std::optional<std::uint64_t> creditsLimit;

    static LiveBalance of(Balance balance, const Subscription& subscription, Timestamp checkedAt) {
        return {std::move(balance), checkedAt, subscription.characterCount, subscription.characterLimit};
    }

    bool operator==(const LiveBalance&) const = default;
};

}  // namespace ruvel
