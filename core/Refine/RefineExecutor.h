#pragma once
// Refining one archived recording: the cleanup (which writes
// ".transcript.clean.json", the Markdown transcript and the manifest, in that
// order) and the summary (which writes "summary.md", the manifest and then
// names the folder after the title). The manifest is always written last, so
// an entry exists only once its documents do. Both fail with RefineError,
// RefineStopped (cleanup only) or Cancelled; folder naming never fails.

#include <cstdint>
#include <stop_token>

#include "Archive/Archive.h"
#include "Base/JobProgress.h"
#include "Models/ModelChoice.h"
#include "Models/ModelClient.h"
#include "Refine/RefineSteps.h"
#include "Time/WallClock.h"
#include "Transcript/Transcript.h"

namespace ruvel {

struct RefineExecutor {
    Archive archive;
    Transcript::Names speakerNames;
    bool renameFolders = true;

    // Returns the manifest as written; the folder does not move.
    Manifest cleanup(const LocalRecording& recording, const ModelChoice& model, const ModelClient& client,
                     std::int64_t maxOutputTokens, const WallClock& clock, const StopRequest& stopRequest,
                     const RefineSteps::ChunkProgress& onChunk, std::stop_token stop) const;

    // Summarises the transcript as the user reads it (cleaned and corrected)
    // and returns the recording with the manifest as written and, when the
    // folder was renamed, its new folder. Starts from the given manifest and
    // writes it back whole.
    LocalRecording summarize(const LocalRecording& recording, const ModelChoice& model, const ModelClient& client,
                             std::int64_t maxOutputTokens, const WallClock& clock, std::stop_token stop) const;

    // Renames the folder after the display title while it carries no suffix
    // or the one the program wrote, and records the suffix now in use in the
    // manifest. Failures are logged and leave the recording for a later pass.
    static LocalRecording nameFolder(const Archive& archive, const LocalRecording& recording);
};

}  // namespace ruvel
