/*
 * Translates settings, queue and pauses into the options of the transcribe and refine planners and
 * hands back their actions unchanged. The rules for what is due stay in the planners; only the
 * inputs are chosen here.
 */
#include "Status/StatusPlans.h"

#include <set>

#include "Models/ModelProvider.h"

namespace ruvel {

std::vector<TranscribeAction> plannedTranscriptions(const std::vector<TranscriptionCandidate>& candidates,
                                                    const std::vector<std::string>& queue, std::int64_t maxAttempts) {
    // The queue becomes a set, so an id queued twice is forced once.
    const TranscribePlanOptions options{std::set<std::string>(queue.begin(), queue.end()), false, std::nullopt,
                                        attemptLimit(maxAttempts)};
    return TranscribePlanner::plan(candidates, options, Timestamp::unixEpoch());
}

std::vector<RefineAction> plannedProcessing(const ArchiveScan& scan,
                                            const std::optional<ProcessingSettings>& processing,
                                            const std::map<ModelProvider, Pause>& paused, Timestamp now) {
    // One of the two models is enough to go on; the other reaches the planner as an empty
    // optional.
    if (!processing || !processing->enabled || (!processing->cleanupModel && !processing->summaryModel)) return {};
    const auto textProviders = offering(ModelCapability::text);
    const RefinePlanOptions options{processing->cleanupModel,
                                    processing->summaryModel,
                                    std::set<ModelProvider>(textProviders.begin(), textProviders.end()),
                                    paused,
                                    attemptLimit(processing->maxAttempts),
                                    std::nullopt};
    // The caller's instant goes in here, not a fixed one as above, so the plan belongs to that
    // instant.
    return RefinePlanner::plan(RefinePlanner::recordedCandidates(scan.recordings), options, now);
}

}  // namespace ruvel
