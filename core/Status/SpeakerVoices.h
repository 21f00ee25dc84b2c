#pragma once
// What the Recordings table keeps of a raw transcript's speakers: their ids
// ordered by how much they speak, their numbering, and the hash and base-turn
// count that decide whether a corrections file fits. Reading and hashing the
// raw transcript is the costly part of a list load, so a reload keeps this
// value while the transcript stays the same. Pure; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Scribe/TranscriptResponse.h"
#include "Transcript/Transcript.h"
#include "Transcript/TranscriptEdits.h"

namespace ruvel {

struct SpeakerVoices {
    // Most timed speech first (Transcript::speakersByVoice).
    std::vector<std::string> order;
    Transcript::Speakers speakers;
    std::string rawSHA256;  // of the raw transcript's bytes, lower-case hexadecimal
    std::int64_t baseTurns = 0;

    // `raw`: the bytes `response` was parsed from.
    static SpeakerVoices of(std::string_view raw, const TranscriptResponse& response);

    // One label per voice in `order`, each label once (the first keeps its
    // place): a numbered voice takes its name from `edits` when they fit this
    // transcript, else "Speaker <n>"; any other voice its global name from
    // `names`, else its id.
    std::vector<std::string> labels(const Transcript::Names& names, const std::optional<TranscriptEdits>& edits) const;

    bool operator==(const SpeakerVoices&) const = default;
};

}  // namespace ruvel
