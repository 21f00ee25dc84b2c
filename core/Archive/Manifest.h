#pragma once
// A recording's ".manifest.json": which recording its folder holds, the files
// in it and what has happened to the recording. The archive's only index.
// Decoding fails with the JSON reader's DecodingError (the archive's reader
// turns it into an ArchiveError); encoding never fails. Texts compare under
// canonical equivalence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Archive/ManifestEntries.h"
#include "Base/BoxedOptional.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct Manifest {
    static constexpr std::string_view fileName = ".manifest.json";
    // A manifest holds a few kilobytes; a larger file is broken, not read.
    static constexpr std::size_t maxFileBytes = 4 << 20;
    static constexpr std::uint32_t currentSchemaVersion = 2;
    static constexpr std::string_view transcriptFile = "transcript.md";
    static constexpr std::string_view transcriptRawFile = ".transcript.json";
    static constexpr std::string_view cleanedTranscriptFile = ".transcript.clean.json";
    static constexpr std::string_view transcriptEditsFile = ".transcript.edits.json";
    static constexpr std::string_view summaryFile = "summary.md";
    static constexpr std::string_view localOrigin = "local";

    std::uint32_t schemaVersion = currentSchemaVersion;
    CanonicalText id;  // Plaud's id, or "local-" + 32 hex digits
    CanonicalText name;
    Timestamp startAt;
    std::uint64_t durationMs = 0;
    std::optional<CanonicalText> serialNumber;
    std::optional<AudioEntry> audio;
    Timestamp firstSyncedAt;
    Timestamp lastCheckedAt;
    Timestamp lastChangedAt;
    // What almost every recording lacks is boxed: a scan holds every manifest.
    BoxedOptional<Timestamp> removedFromCloudAt;
    std::optional<TranscriptEntry> transcript;
    BoxedOptional<TranscriptionErrorEntry> transcriptionError;
    std::optional<CleanupEntry> cleanup;
    std::optional<SummaryEntry> summary;
    BoxedOptional<ProcessingErrorEntry> processingError;
    std::optional<TitleEntry> title;
    std::optional<CanonicalText> origin;
    BoxedOptional<VideoEntry> video;

    // A fresh manifest: schema 2, the three sync times equal to `now`, nothing else.
    static Manifest fresh(std::string id, std::string name, Timestamp startAt, std::uint64_t durationMs, Timestamp now);

    // The bytes of the file: the pretty layout and one final line feed.
    std::string encoded() const;

    bool isFromPlaud() const { return !origin; }
    bool isRecordedHere() const { return origin && *origin == localOrigin; }

    // The user's title, else the summary's; never the name.
    std::optional<std::string> displayTitle() const;
    // The folder-safe form of the title the folder should carry; absent when empty.
    std::optional<std::string> wantedFolderSuffix() const;
    // The suffix the program last wrote into the folder name.
    std::optional<std::string> writtenFolderSuffix() const;
    // The suffix stored in the entry that owns it, without fallbacks.
    std::optional<std::string> recordedFolderSuffix() const;
    // Stores the suffix just written into the folder name in the owning entry.
    void recordFolderSuffix(std::optional<std::string> suffix);
    // Sets (cleaned) or clears (cleans to empty) the user's title; false,
    // changing nothing, when the cleaned title has more than 120 characters.
    bool setTitle(std::string_view text, Timestamp at);

    void encode(json::ObjectWriter& w) const;
    static Manifest decode(const json::In& in);
    bool operator==(const Manifest&) const = default;
};

}  // namespace ruvel
