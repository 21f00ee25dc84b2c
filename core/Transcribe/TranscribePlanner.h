#pragma once
// Decides, for every recording of a scan, what a transcription pass does with
// it: skip it, give it up, wait for its next attempt or transcribe it now,
// oldest recording first. Pure: making candidates reads one file status per
// recording, planning reads nothing; nothing here writes or fails.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Base/EnumTable.h"
#include "Time/Timestamp.h"

namespace ruvel {

// What the planner needs of one recording.
struct TranscriptionCandidate {
    std::string id;
    Timestamp startAt;
    std::uint64_t durationMs = 0;
    // Absent without an audio entry or when the scan found the files missing.
    std::optional<std::string> audioSHA256;
    bool hasTranscript = false;
    // The transcript belongs to this audio and its Markdown file is on disk.
    bool transcriptCurrent = false;
    std::optional<TranscriptionErrorEntry> error;

    bool operator==(const TranscriptionCandidate&) const = default;
};

struct TranscribePlanOptions {
    // Transcribed again even though their transcript is current.
    std::set<std::string> forced;
    // Every earlier failure gets another attempt now.
    bool retryFailed = false;
    // Only these recordings are planned; absent: all.
    std::optional<std::set<std::string>> ids;
    std::uint32_t maxAttempts = 0;

    bool operator==(const TranscribePlanOptions&) const = default;
};

struct TranscribeAction {
    enum class Kind { skip, failed, wait, transcribe };
    enum class SkipReason { noAudio, upToDate };

    struct Skip {
        std::string id;
        SkipReason reason = SkipReason::noAudio;
        bool operator==(const Skip&) const = default;
    };
    // Given up: the recording keeps its error entry and is not attempted.
    struct Failed {
        std::string id;
        bool operator==(const Failed&) const = default;
    };
    // The next attempt is due at `until`.
    struct Wait {
        std::string id;
        Timestamp until;
        bool operator==(const Wait&) const = default;
    };
    // `replace`: a transcript entry exists and will be replaced.
    struct Transcribe {
        std::string id;
        bool replace = false;
        std::uint64_t durationMs = 0;
        bool operator==(const Transcribe&) const = default;
    };

    std::variant<Skip, Failed, Wait, Transcribe> value;

    const std::string& id() const;
    Kind kind() const { return static_cast<Kind>(value.index()); }

    bool operator==(const TranscribeAction&) const = default;
};

inline constexpr EnumTable transcribeActionKindTable{std::array{
    std::pair{TranscribeAction::Kind::skip, std::string_view("skip")},
    std::pair{TranscribeAction::Kind::failed, std::string_view("failed")},
    std::pair{TranscribeAction::Kind::wait, std::string_view("wait")},
    std::pair{TranscribeAction::Kind::transcribe, std::string_view("transcribe")},
}};

inline constexpr EnumTable skipReasonTable{std::array{
    std::pair{TranscribeAction::SkipReason::noAudio, std::string_view("noAudio")},
    std::pair{TranscribeAction::SkipReason::upToDate, std::string_view("upToDate")},
}};

namespace TranscribePlanner {

// One candidate per recording, in the map's order.
std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings);
TranscriptionCandidate candidate(const LocalRecording& recording);
// One action per selected candidate, by start (seconds, then nanoseconds),
// then by the identifiers' UTF-8 bytes.
std::vector<TranscribeAction> plan(const std::vector<TranscriptionCandidate>& candidates,
                                   const TranscribePlanOptions& options, Timestamp now);

}  // namespace TranscribePlanner

}  // namespace ruvel
