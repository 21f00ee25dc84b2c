#pragma once
// Counts over one scan of the archive: recordings, those from Plaud that were
// removed from the cloud or have no usable audio, the recorded video bytes,
// and what the transcription and refine planners would do with each
// recording. The planners run at the Unix epoch, so the counts never depend
// on the clock; no transcript file is read or hashed. Nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Config/Settings.h"

namespace ruvel {

struct ArchiveCounts {
    std::int64_t recordings = 0;
    // Only recordings from Plaud count in these two.
    std::int64_t removedFromCloud = 0;
    std::int64_t withoutAudio = 0;
    std::uint64_t videoBytes = 0;
    std::int64_t transcripts = 0;  // up to date
    std::int64_t waiting = 0;      // to be transcribed now or at a later retry
    std::int64_t failedTranscriptions = 0;
    std::int64_t failedProcessing = 0;
    std::int64_t foldersWithoutManifest = 0;
    // The archive itself could not be scanned; every count is then 0.
    bool unreadable = false;

    // `queue`: recordings queued to be transcribed again. Processing counts
    // only when `processing` is on with a cleanup or summary model, every
    // text provider counted as ready and none as paused.
    static ArchiveCounts of(const ArchiveScan& scan, std::int64_t maxAttempts, const std::vector<std::string>& queue,
                            const std::optional<ProcessingSettings>& processing);

    bool hasProblem() const { return unreadable || foldersWithoutManifest > 0; }

    bool operator==(const ArchiveCounts&) const = default;
};

}  // namespace ruvel
