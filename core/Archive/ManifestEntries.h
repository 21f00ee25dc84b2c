#pragma once
// The entries of a recording's manifest: each records one thing that happened
// to the recording (audio, video, transcript, cleanup, summary, the user's
// title, the last failure of transcription or processing) and is replaced
// whole by the component that owns it. Reading an entry fails with the JSON
// reader's DecodingError; a file name that is not a single plain name inside
// the folder is refused the same way. Texts compare under canonical
// equivalence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/CanonicalText.h"
#include "Archive/Sha256Text.h"
#include "Base/EnumTable.h"
#include "JSON/Forward.h"
#include "Time/Timestamp.h"

namespace ruvel {

enum class FailureClass { transient, rejected };
inline constexpr EnumTable failureClassTable{std::array{
    std::pair{FailureClass::transient, std::string_view("transient")},
    std::pair{FailureClass::rejected, std::string_view("rejected")},
}};

enum class RefineStep { cleanup, summary };
inline constexpr EnumTable refineStepTable{std::array{
    std::pair{RefineStep::cleanup, std::string_view("cleanup")},
    std::pair{RefineStep::summary, std::string_view("summary")},
}};

// A name that stays inside the recording folder: not empty, not "." or "..",
// no "/" and no NUL.
bool isPlainFileName(std::string_view name);

struct AudioEntry {
    CanonicalText file;
    std::uint64_t bytes = 0;
    std::optional<CanonicalText> etag;  // without its quotes
    Sha256Text sha256;

    void encode(json::ObjectWriter& w) const;
    static AudioEntry decode(const json::In& in);
    bool operator==(const AudioEntry&) const = default;
};

struct VideoEntry {
    CanonicalText file;
    std::uint64_t bytes = 0;
    std::uint64_t durationMs = 0;

    void encode(json::ObjectWriter& w) const;
    static VideoEntry decode(const json::In& in);
    bool operator==(const VideoEntry&) const = default;
};

struct TranscriptEntry {
    CanonicalText file;
    CanonicalText rawFile;
    CanonicalText model;
    std::optional<CanonicalText> language;
    Sha256Text audioSHA256;
    std::optional<double> audioSeconds;
    std::int64_t speakers = 0;
    std::int64_t words = 0;
    Timestamp transcribedAt;
    std::optional<std::vector<CanonicalText>> speakerSamples;
    std::optional<Sha256Text> transcriptSHA256;  // of ".transcript.json" as stored

    void encode(json::ObjectWriter& w) const;
    static TranscriptEntry decode(const json::In& in);
    bool operator==(const TranscriptEntry&) const = default;
};

struct TranscriptionErrorEntry {
    FailureClass failureClass = FailureClass::transient;
    CanonicalText code;
    std::optional<std::uint16_t> status;
    std::uint32_t attempts = 0;
    Timestamp lastAttemptAt;
    std::optional<Timestamp> nextAttemptAt;
    std::optional<Sha256Text> audioSHA256;

    void encode(json::ObjectWriter& w) const;
    static TranscriptionErrorEntry decode(const json::In& in);
    bool operator==(const TranscriptionErrorEntry&) const = default;
};

struct CleanupEntry {
    CanonicalText file;
    CanonicalText provider;
    CanonicalText model;
    Sha256Text transcriptSHA256;
    Timestamp cleanedAt;

    void encode(json::ObjectWriter& w) const;
    static CleanupEntry decode(const json::In& in);
    bool operator==(const CleanupEntry&) const = default;
};

struct SummaryEntry {
    CanonicalText title;
    CanonicalText file;
    CanonicalText provider;
    CanonicalText model;
    Sha256Text transcriptSHA256;
    Timestamp generatedAt;
    std::optional<CanonicalText> folderSuffix;
    std::optional<Sha256Text> markdownSHA256;

    // The stored suffix, else the folder-safe title; absent when empty.
    std::optional<std::string> writtenFolderSuffix() const;

    void encode(json::ObjectWriter& w) const;
    static SummaryEntry decode(const json::In& in);
    bool operator==(const SummaryEntry&) const = default;
};

struct TitleEntry {
    CanonicalText text;  // cleaned, 1 to 120 characters
    Timestamp editedAt;
    std::optional<CanonicalText> folderSuffix;

    void encode(json::ObjectWriter& w) const;
    static TitleEntry decode(const json::In& in);
    bool operator==(const TitleEntry&) const = default;
};

struct ProcessingErrorEntry {
    RefineStep step = RefineStep::cleanup;
    FailureClass failureClass = FailureClass::transient;
    CanonicalText code;
    std::optional<std::uint16_t> status;
    std::uint32_t attempts = 0;
    Timestamp lastAttemptAt;
    std::optional<Timestamp> nextAttemptAt;
    Sha256Text transcriptSHA256;

    void encode(json::ObjectWriter& w) const;
    static ProcessingErrorEntry decode(const json::In& in);
    bool operator==(const ProcessingErrorEntry&) const = default;
};

}  // namespace ruvel
