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
    std::string file;
    std::uint64_t bytes = 0;
    std::optional<std::string> etag;  // without its quotes
    std::string sha256;

    void encode(json::ObjectWriter& w) const;
    static AudioEntry decode(const json::In& in);
    bool operator==(const AudioEntry& other) const;
};

struct VideoEntry {
    std::string file;
    std::uint64_t bytes = 0;
    std::uint64_t durationMs = 0;

    void encode(json::ObjectWriter& w) const;
    static VideoEntry decode(const json::In& in);
    bool operator==(const VideoEntry& other) const;
};

struct TranscriptEntry {
    std::string file;
    std::string rawFile;
    std::string model;
    std::optional<std::string> language;
    std::string audioSHA256;
    std::optional<double> audioSeconds;
    std::int64_t speakers = 0;
    std::int64_t words = 0;
    Timestamp transcribedAt;
    std::optional<std::vector<std::string>> speakerSamples;
    std::optional<std::string> transcriptSHA256;  // of ".transcript.json" as stored

    void encode(json::ObjectWriter& w) const;
    static TranscriptEntry decode(const json::In& in);
    bool operator==(const TranscriptEntry& other) const;
};

struct TranscriptionErrorEntry {
    FailureClass failureClass = FailureClass::transient;
    std::string code;
    std::optional<std::uint16_t> status;
    std::uint32_t attempts = 0;
    Timestamp lastAttemptAt;
    std::optional<Timestamp> nextAttemptAt;
    std::optional<std::string> audioSHA256;

    void encode(json::ObjectWriter& w) const;
    static TranscriptionErrorEntry decode(const json::In& in);
    bool operator==(const TranscriptionErrorEntry& other) const;
};

struct CleanupEntry {
    std::string file;
    std::string provider;
    std::string model;
    std::string transcriptSHA256;
    Timestamp cleanedAt;

    void encode(json::ObjectWriter& w) const;
    static CleanupEntry decode(const json::In& in);
    bool operator==(const CleanupEntry& other) const;
};

struct SummaryEntry {
    std::string title;
    std::string file;
    std::string provider;
    std::string model;
    std::string transcriptSHA256;
    Timestamp generatedAt;
    std::optional<std::string> folderSuffix;
    std::optional<std::string> markdownSHA256;

    // The stored suffix, else the folder-safe title; absent when empty.
    std::optional<std::string> writtenFolderSuffix() const;

    void encode(json::ObjectWriter& w) const;
    static SummaryEntry decode(const json::In& in);
    bool operator==(const SummaryEntry& other) const;
};

struct TitleEntry {
    std::string text;  // cleaned, 1 to 120 characters
    Timestamp editedAt;
    std::optional<std::string> folderSuffix;

    void encode(json::ObjectWriter& w) const;
    static TitleEntry decode(const json::In& in);
    bool operator==(const TitleEntry& other) const;
};

struct ProcessingErrorEntry {
    RefineStep step = RefineStep::cleanup;
    FailureClass failureClass = FailureClass::transient;
    std::string code;
    std::optional<std::uint16_t> status;
    std::uint32_t attempts = 0;
    Timestamp lastAttemptAt;
    std::optional<Timestamp> nextAttemptAt;
    std::string transcriptSHA256;

    void encode(json::ObjectWriter& w) const;
    static ProcessingErrorEntry decode(const json::In& in);
    bool operator==(const ProcessingErrorEntry& other) const;
};

// Canonical-equivalence equality of texts, shared by the manifest and its entries.
bool sameText(std::string_view a, std::string_view b);
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace ruvel
