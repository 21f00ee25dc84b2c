#pragma once
// A recording's stored transcript as its manifest names it: the raw
// transcript `.transcript.json` and the Markdown `transcript.md`. Only names
// that are single plain file names are ever joined to the folder, only
// regular files are read, and each read is bounded. Reading turns every
// failure into absence; the caller counts or reports it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Archive/ArchiveScan.h"
#include "Scribe/TranscriptResponse.h"

namespace ruvel {

// A raw transcript of a whole day of speech is some 40 MB; the bound keeps a
// hostile file from exhausting memory.
inline constexpr std::size_t maxTranscriptFileBytes = 256 * 1024 * 1024;

struct TranscriptFiles {
    std::filesystem::path raw;
    std::filesystem::path markdown;

    // Absent when the manifest has no transcript entry, or when the entry
    // names anything but a single plain file name in the folder.
    static std::optional<TranscriptFiles> of(const LocalRecording& recording);
    // Both exist as regular files, links followed.
    bool exist() const;
};

struct StoredTranscript {
    std::string raw;
    std::string markdown;
    TranscriptResponse response;

    // Reads the raw transcript, then the Markdown, then parses the raw bytes;
    // absent when any of the three fails.
    static std::optional<StoredTranscript> read(const TranscriptFiles& files);
};

// The raw transcript's bytes, bounded; fails with a FileSystemError.
std::string readRawTranscript(const std::filesystem::path& file);

}  // namespace ruvel
