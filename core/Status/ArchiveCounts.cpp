/*
 * Turns one archive scan into totals in three passes: over the recordings for files and video
 * bytes, over the planned transcriptions, and over the planned processing. The passes share
 * nothing but the counts object they add to, and each starts from the zeros it is created with.
 * The planners are only asked what they would do; their actions are tallied here, not carried out.
 */
#include "Status/ArchiveCounts.h"

#include <limits>

#include "Status/StatusPlans.h"

namespace ruvel {

namespace {

// A manifest may claim any size; the sum stops at the largest number instead of wrapping.
std::uint64_t addBytes(std::uint64_t sum, std::uint64_t bytes) {
    // The builtin returns true when the sum does not fit: the maximum minus 5, plus 10, gives the
    // maximum. Once there, further additions leave it there.
    std::uint64_t total = 0;
    return __builtin_add_overflow(sum, bytes, &total) ? std::numeric_limits<std::uint64_t>::max() : total;
}

void countFiles(ArchiveCounts& counts, const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    if (manifest.video) counts.videoBytes = addBytes(counts.videoBytes, manifest.video->bytes);
    // The video bytes are added before this return, so they cover recordings with an origin too;
    // the two counts below do not.
    if (manifest.origin) return;
    const bool hasAudio = manifest.audio && !recording.filesMissing;
    // Tested first, so a recording that is removed from the cloud and also lacks its files adds to
    // removedFromCloud only.
    if (manifest.removedFromCloudAt) {
        ++counts.removedFromCloud;
    } else if (!hasAudio) {
        ++counts.withoutAudio;
    }
}

void countTranscriptions(ArchiveCounts& counts, const ArchiveScan& scan, std::int64_t maxAttempts,
                         const std::vector<std::string>& queue) {
    for (const TranscribeAction& action :
         plannedTranscriptions(TranscribePlanner::candidates(scan.recordings), queue, maxAttempts)) {
        switch (action.kind()) {
        case TranscribeAction::Kind::skip:
            // A skip for another reason adds to no count, so the transcription counts can sum to
            // less than the number of recordings.
            if (std::get<TranscribeAction::Skip>(action.value).reason == TranscribeAction::SkipReason::upToDate) {
                ++counts.transcripts;
            }
            break;
        case TranscribeAction::Kind::wait:
        case TranscribeAction::Kind::transcribe: ++counts.waiting; break;
        case TranscribeAction::Kind::failed: ++counts.failedTranscriptions; break;
        }
    }
}

}  // namespace

ArchiveCounts ArchiveCounts::of(const ArchiveScan& scan, std::int64_t maxAttempts,
                                const std::vector<std::string>& queue,
                                const std::optional<ProcessingSettings>& processing) {
    ArchiveCounts counts;
    counts.recordings = static_cast<std::int64_t>(scan.recordings.size());
    for (const auto& [id, recording] : scan.recordings) countFiles(counts, recording);
    countTranscriptions(counts, scan, maxAttempts, queue);
    for (const RefineAction& action : plannedProcessing(scan, processing, {}, Timestamp::unixEpoch())) {
        if (action.isFailed()) ++counts.failedProcessing;
    }
    counts.foldersWithoutManifest = static_cast<std::int64_t>(scan.broken.size());
    return counts;
}

}  // namespace ruvel
