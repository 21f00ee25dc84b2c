#pragma once
// The ElevenLabs account answers the program reads: the subscription (credits
// used and granted in the period, the next reset) and the usage statistics
// per bucket. Read strictly: a present key of the wrong type (a negative or
// fractional count, a null tier, a text among the bucket times) fails with a
// json::DecodingError; keys not named here are ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JSON/Forward.h"

namespace ruvel {

struct Subscription {
    std::string tier;  // empty when the answer names none
    std::optional<std::string> status;
    std::uint64_t characterCount = 0;                         // credits used in the current period
    std::uint64_t characterLimit = 0;                         // credits of the period
    std::optional<std::int64_t> nextCharacterCountResetUnix;  // seconds since 1970

    static Subscription decode(const json::In& in);
    bool operator==(const Subscription&) const = default;
};

struct Usage {
    std::vector<std::int64_t> time;  // each bucket's start, milliseconds since 1970
    // Per product type, one number per bucket.
    std::map<std::string, std::vector<double>> usage;

    static Usage decode(const json::In& in);
    bool operator==(const Usage&) const = default;
};

}  // namespace ruvel
