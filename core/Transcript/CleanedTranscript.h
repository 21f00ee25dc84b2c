#pragma once
// The cleaned transcript, `.transcript.clean.json`: one cleaned text per base
// turn of the raw transcript whose SHA-256 it carries. Used only while it
// fits that raw transcript (applies()); loading turns every problem into
// absence, and only encoding can fail, as the JSON writer fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JSON/Forward.h"

namespace ruvel {

struct CleanedTranscript {
    static constexpr std::uint32_t currentVersion = 1;

    std::uint32_t version = currentVersion;
    std::string rawSHA256{};  // lower-case hexadecimal
    std::string provider{};
    std::string model{};
    // One per base turn; a blank one removes that base turn's words.
    std::vector<std::string> turns{};

    // Version 1, the same hash character for character, one text per base turn.
    bool applies(std::string_view rawSHA256, std::int64_t baseTurns) const;

    // Pretty JSON with a trailing line feed.
    std::string encoded() const;
    // The folder's cleaned transcript, without judging whether it applies.
    static std::optional<CleanedTranscript> load(const std::filesystem::path& folder);

    void encode(json::ObjectWriter& w) const;
    static CleanedTranscript decode(const json::In& in);

    bool operator==(const CleanedTranscript&) const = default;
};

}  // namespace ruvel
