#pragma once
// The two planners as the status screens run them. Transcriptions are planned
// at the Unix epoch, so what is given up never depends on the clock, with the
// queued recordings forced and no failure retried. Processing is planned only
// while it is on with a cleanup or summary model, with every text provider
// counted as having a key: keys are the warnings' business. Both work from an
// archive scan without reading a transcript; nothing here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Config/Settings.h"
#include "Refine/RefinePlanner.h"
#include "State/AppState.h"
#include "Time/Timestamp.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel {

// `queue`: the recordings queued to be transcribed again.
std::vector<TranscribeAction> plannedTranscriptions(const std::vector<TranscriptionCandidate>& candidates,
                                                    const std::vector<std::string>& queue, std::int64_t maxAttempts);
// Empty while processing is off or has no model.
std::vector<RefineAction> plannedProcessing(const ArchiveScan& scan,
                                            const std::optional<ProcessingSettings>& processing,
                                            const std::map<ModelProvider, Pause>& paused, Timestamp now);

}  // namespace ruvel
