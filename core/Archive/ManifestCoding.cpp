#include "Archive/ManifestCoding.h"

#include "Archive/ManifestEntries.h"

namespace ruvel {

Timestamp readTimestamp(const json::In& in) {
    auto parsed = Timestamp::fromRFC3339(in.string());
    if (!parsed) in.corrupted("invalid RFC 3339 timestamp");
    return *parsed;
}

std::optional<Timestamp> readOptionalTimestamp(const json::In& object, std::string_view key) {
    auto member = object.optional(key);
    if (!member) return std::nullopt;
    return readTimestamp(*member);
}

std::optional<std::string> timestampText(const std::optional<Timestamp>& time) {
    if (!time) return std::nullopt;
    return time->rfc3339();
}

std::string readFileName(const json::In& in) {
    std::string name = in.string();
    if (!isPlainFileName(name)) in.corrupted("a file name outside the recording folder");
    return name;
}

}  // namespace ruvel
