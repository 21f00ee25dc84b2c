/*
 * Picks the panel's headline by testing the cases in order of precedence and returning at the
 * first that holds. The detail line is built once a snapshot exists, before the other cases are
 * told apart, because they all show it. Running jobs take their headline from matching progress,
 * or else from the fixed names at the end.
 */
#include "Status/MenuSummary.h"

#include <algorithm>

#include "Base/DecimalText.h"
#include "Status/Figure.h"
#include "Status/RecordingCount.h"

namespace ruvel {

namespace {

// Recordings, those waiting, and the hours of balance left when there is a
// balance; the panel wraps it between its figures only.
std::string detailLine(const Snapshot& snapshot) {
    // With 3 waiting and 2.5 hours left the line ends in "3 waiting · about 2.5 hours left".
    // Inside a figure the spaces do not break, which leaves the plain space opening each
    // separator.
    std::string line = figure(recordingCount(snapshot.archive.recordings)) + std::string(itemSeparator) +
                       figure(std::to_string(snapshot.archive.waiting) + " waiting");
    if (snapshot.balance) {
        line += std::string(itemSeparator) + figure("about " + oneDecimal(snapshot.balance->hours) + " hours left");
    }
    return line;
}

}  // namespace

MenuSummary MenuSummary::of(const std::optional<Snapshot>& snapshot, const std::vector<Warning>& warnings,
                            std::optional<JobKind> running, const std::optional<JobProgress>& progress) {
    if (!snapshot) return {State::reading, "Reading…", std::nullopt, std::nullopt};
    const std::string detail = detailLine(*snapshot);
    if (running) {
        // Progress of another kind than the running job is ignored, and the job's fixed name
        // stands in for it.
        if (progress && progress->kind == *running) {
            ProgressText text = ProgressText::of(*progress);
            // Copied rather than moved, because `text` goes into the result as well and keeps its
            // own headline.
            std::string headline = text.headline;
            return {State::busy, std::move(headline), detail, std::move(text)};
        }
        return {State::busy, std::string(name(*running)), detail, std::nullopt};
    }
    // Of three warnings with one that needs attention, the headline counts 1; the others do not
    // affect it.
    const auto attention =
        std::count_if(warnings.begin(), warnings.end(), [](const Warning& warning) { return warning.needsAttention; });
    if (attention == 1) return {State::attention, "1 thing needs you", detail, std::nullopt};
    if (attention > 1) {
        return {State::attention, std::to_string(attention) + " things need you", detail, std::nullopt};
    }
    // The run's outcome is not looked at here: a failed run changes the headline only through a
    // warning.
    if (snapshot->lastRun) return {State::upToDate, "Up to date", detail, std::nullopt};
    return {State::noSync, "No sync yet", detail, std::nullopt};
}

std::string_view MenuSummary::name(JobKind kind) {
    // There is no default case, so a compiler can warn about a kind without a name; a value
    // outside the enum gets an empty text.
    switch (kind) {
    case JobKind::sync: return "Syncing…";
    case JobKind::fullCheck: return "Full check running…";
    case JobKind::transcription: return "Transcribing…";
    case JobKind::retryFailed: return "Retrying failed transcriptions…";
    case JobKind::retranscribe: return "Transcribing again…";
    case JobKind::renderTranscripts: return "Updating transcripts…";
    case JobKind::unqueue: return "Updating the queue…";
    case JobKind::editRecording: return "Saving…";
    case JobKind::deleteRecordings: return "Moving to the Trash…";
    case JobKind::regenerateSummary: return "Summarising…";
    case JobKind::beginRecording: return "Starting the recording…";
    case JobKind::finishRecording: return "Saving the recording…";
    case JobKind::login: return "Waiting for approval…";
    case JobKind::logout: return "Logging out…";
    case JobKind::saveModelKey: return "Checking the API key…";
    case JobKind::removeModelKey: return "Removing the API key…";
    }
    return {};
}

}  // namespace ruvel
