/*
 * Reads the current step of a job and compares two progress values to tell which recording was
 * left.
 */
#include "Base/JobProgress.h"

namespace ruvel {

std::optional<JobPhase> JobProgress::phase() const {
    if (!step) return std::nullopt;
    return step->phase;
}

std::optional<std::string> JobProgress::recordingID() const {
    if (!step) return std::nullopt;
    return step->recordingID;
}

std::optional<std::string> JobProgress::finishedRecording(const std::optional<JobProgress>& from,
                                                          const std::optional<JobProgress>& to) {
    auto old = from ? from->recordingID() : std::nullopt;
    if (!old) return std::nullopt;
    auto now = to ? to->recordingID() : std::nullopt;
    // Going from "a" to "b" or to none gives "a"; a new phase within "a" gives none.
    if (now == old) return std::nullopt;
    return old;
}

}  // namespace ruvel
