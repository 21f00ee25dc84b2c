#pragma once
// How the pass jobs sum up: the outcome once the processing pass has ended,
// and a sync job's report from the sync run's result. Pure; nothing fails.

#include <optional>

#include "Base/Outcome.h"
#include "Jobs/JobReport.h"
#include "Sync/SyncReport.h"

namespace ruvel {

// The transcription's outcome when it is not a success; else incomplete when
// the processing left work undone or failed. No transcription counts as success.
Outcome passOutcome(std::optional<Outcome> transcription, bool processingIncomplete);

// A cancelled run is `cancelled`; otherwise the run's outcome, its notices
// for a background run only, and what the phases learnt of the local model
// server and the on-device speech model.
JobReport syncJobReport(JobKind kind, JobOrigin origin, const SyncRunResult& result);

}  // namespace ruvel
