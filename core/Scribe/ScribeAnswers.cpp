#include "Scribe/ScribeAnswers.h"

#include <algorithm>

#include "JSON/In.h"

namespace ruvel {

Subscription Subscription::decode(const json::In& in) {
    Subscription s;
    // An absent tier reads as empty, but a null one is as wrong as a number.
    const std::vector<std::string> keys = in.keys();
    if (std::find(keys.begin(), keys.end(), "tier") != keys.end()) s.tier = in["tier"].string();
    s.status = in.decodeIfPresent<std::string>("status");
    s.characterCount = in["character_count"].uint64();
    s.characterLimit = in["character_limit"].uint64();
    s.nextCharacterCountResetUnix = in.decodeIfPresent<std::int64_t>("next_character_count_reset_unix");
    return s;
}

Usage Usage::decode(const json::In& in) {
    Usage u;
    u.time = in["time"].decode<std::vector<std::int64_t>>();
    u.usage = in["usage"].decode<std::map<std::string, std::vector<double>>>();
    return u;
}

}  // namespace ruvel
