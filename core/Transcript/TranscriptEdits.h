#pragma once
// The user's corrections of one transcript, `.transcript.edits.json`: names
// for this recording's numbered speakers and corrected texts addressed by
// base-turn ranges of the raw transcript whose SHA-256 the file carries. Used
// only while it fits that raw transcript (applies()), never repaired. Loading
// turns every problem into absence; decoding fails with DecodingError;
// encoding fails only as the JSON writer fails. Index arithmetic is checked:
// a range whose end overflows never applies.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "JSON/Forward.h"
#include "Time/Timestamp.h"
#include "Transcript/Transcript.h"

namespace ruvel {

struct TranscriptEdits {
    static constexpr std::uint32_t currentVersion = 1;

    std::uint32_t version = currentVersion;
    std::string rawSHA256{};  // lower-case hexadecimal
    Timestamp changedAt{};
    // Names of numbered speakers ("speaker_<digits>") for this recording.
    std::map<std::string, std::string> speakerNames{};
    // Corrected texts by the index of their first base turn.
    std::map<std::int64_t, std::string> turns{};
    // How many base turns a correction covers, when 2 or more.
    std::map<std::int64_t, std::int64_t> spans{};

    // Version 1, the same hash character for character, and every
    // correction inside the base turns.
    bool applies(std::string_view rawSHA256, std::int64_t baseTurns) const;
    // Stores `text` (as given) for the range of a display turn.
    void correct(Transcript::BaseTurnRange range, std::string text);
    // A copy without the correction that covers exactly `range`, if there is one.
    TranscriptEdits without(Transcript::BaseTurnRange range) const;
    // The corrected texts by their base-turn ranges.
    Transcript::Corrections corrections() const;
    bool isEmpty() const { return speakerNames.empty() && turns.empty(); }

    // Pretty JSON with a trailing line feed; turn indexes in numeric order.
    std::string encoded() const;
    // The folder's corrections, without judging whether they apply.
    static std::optional<TranscriptEdits> load(const std::filesystem::path& folder);

    void encode(json::ObjectWriter& w) const;
    // Keeps only numbered speakers' names, cleaned; drops spans that are
    // not 2 or more or have no correction; folds blank corrections into the
    // correction just before them. A turn or span key that is not a signed
    // decimal number fails ("a turn index is not a number").
    static TranscriptEdits decode(const json::In& in);

    bool operator==(const TranscriptEdits&) const = default;
};

}  // namespace ruvel
