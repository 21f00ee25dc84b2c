#include "Status/ArchiveCounts.h"

#include <limits>
#include <set>

#include "Models/ModelProvider.h"
#include "Refine/RefinePlanner.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel {

namespace {

// A manifest may claim any size; the sum stops at the largest number instead of wrapping.
std::uint64_t addBytes(std::uint64_t sum, std::uint64_t bytes) {
    std::uint64_t total = 0;
    return __builtin_add_overflow(sum, bytes, &total) ? std::numeric_limits<std::uint64_t>::max() : total;
}

void countFiles(ArchiveCounts& counts, const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    if (manifest.video) counts.videoBytes = addBytes(counts.videoBytes, manifest.video->bytes);
    if (manifest.origin) return;
    const bool hasAudio = manifest.audio && !recording.filesMissing;
    if (manifest.removedFromCloudAt) {
        ++counts.removedFromCloud;
    } else if (!hasAudio) {
        ++counts.withoutAudio;
    }
}

void countTranscriptions(ArchiveCounts& counts, const ArchiveScan& scan, std::int64_t maxAttempts,
                         const std::vector<std::string>& queue) {
    const TranscribePlanOptions options{std::set<std::string>(queue.begin(), queue.end()), false, std::nullopt,
                                        attemptLimit(maxAttempts)};
    const auto actions =
        TranscribePlanner::plan(TranscribePlanner::candidates(scan.recordings), options, Timestamp::unixEpoch());
    for (const TranscribeAction& action : actions) {
        switch (action.kind()) {
        case TranscribeAction::Kind::skip:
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

void countProcessing(ArchiveCounts& counts, const ArchiveScan& scan, const ProcessingSettings& processing) {
    if (!processing.enabled || (!processing.cleanupModel && !processing.summaryModel)) return;
    const auto textProviders = offering(ModelCapability::text);
    const RefinePlanOptions options{processing.cleanupModel,
                                    processing.summaryModel,
                                    std::set<ModelProvider>(textProviders.begin(), textProviders.end()),
                                    {},
                                    attemptLimit(processing.maxAttempts),
                                    std::nullopt};
    const auto actions =
        RefinePlanner::plan(RefinePlanner::recordedCandidates(scan.recordings), options, Timestamp::unixEpoch());
    for (const RefineAction& action : actions) {
        if (action.isFailed()) ++counts.failedProcessing;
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
    if (processing) countProcessing(counts, scan, *processing);
    counts.foldersWithoutManifest = static_cast<std::int64_t>(scan.broken.size());
    return counts;
}

}  // namespace ruvel
