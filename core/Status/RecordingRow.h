#pragma once
// One row of the Recordings table: a transcribed recording with its start,
// length, speakers, title, transcription state and processing state, and the
// speaker analysis its next load may reuse. A plain value; nothing fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/EnumTable.h"
#include "Status/SpeakerVoices.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RecordingRow {
    // The transcription's state: queued to be transcribed again, given up, or neither.
    enum class State { none, queued, failed };

    // The cleanup's and summary's state.
    struct Processing {
        // The earlier of the two steps' retry times.
        struct Retry {
            Timestamp at;
            bool operator==(const Retry&) const = default;
        };
        // Every state but a retry.
        enum class Case { off, upToDate, waitingForCleanup, waitingForSummary, paused, cleanupFailed, summaryFailed };

        std::variant<Retry, Case> value = Case::off;

        Processing() = default;
        Processing(Case state) : value(state) {}
        Processing(Retry retry) : value(retry) {}

        bool operator==(const Processing&) const = default;
    };

    std::string id;
    Timestamp startAt;
    std::uint64_t durationMs = 0;
    std::int64_t speakers = 0;
    // Numbered (not identified) speakers; none without a readable raw transcript.
    std::optional<std::int64_t> unidentified;
    // Most speaking first, each once; empty without a readable raw transcript.
    std::vector<std::string> speakerNames;
    std::optional<SpeakerVoices> voices;
    State state = State::none;
    Processing processing;
    // The user's title, else the summary's.
    std::optional<std::string> title;
    std::optional<Timestamp> transcribedAt;

    // The Speakers column: the names joined with ", ", else the count in decimal.
    std::string speakersText() const;

    bool operator==(const RecordingRow&) const = default;
};

inline constexpr EnumTable recordingRowStateTable{std::array{
    std::pair{RecordingRow::State::none, std::string_view("none")},
    std::pair{RecordingRow::State::queued, std::string_view("queued")},
    std::pair{RecordingRow::State::failed, std::string_view("failed")},
}};

}  // namespace ruvel
