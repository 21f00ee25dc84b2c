/*
 * Chooses the one label and tone that a recording's state column shows. `of` goes from the most
 * immediate state to the least: the running step, then the transcription state, then
 * `processingLabel` for cleanup and summary. A retry time is compared with `now` and, if still
 * ahead, written by `time` in the given zone.
 */
#include "Status/RecordingStateLabel.h"

#include "Base/DecimalText.h"
#include "Status/ProgressText.h"

namespace ruvel {

namespace {

using Tone = RecordingStateLabel::Tone;

RecordingStateLabel processingLabel(const RecordingRow::Processing& processing, Timestamp now,
                                    const TimeZone& timeZone) {
    using Case = RecordingRow::Processing::Case;
    if (const auto* retry = std::get_if<RecordingRow::Processing::Retry>(&processing.value)) {
        // A retry due exactly at `now` already counts as due.
        if (retry->at <= now) return {"Retry due", Tone::normal};
        return {"Retry at " + RecordingStateLabel::time(retry->at, now, timeZone), Tone::normal};
    }
    // The variant has two alternatives and a retry has returned above, so this holds a Case.
    switch (std::get<Case>(processing.value)) {
    case Case::off: return {"Transcribed", Tone::normal};
    case Case::upToDate: return {"Up to date", Tone::done};
    case Case::waitingForCleanup: return {"Waiting for cleanup", Tone::normal};
    case Case::waitingForSummary: return {"Waiting for summary", Tone::normal};
    case Case::paused: return {"Paused", Tone::normal};
    case Case::cleanupFailed: return {"Cleanup failed", Tone::danger};
    case Case::summaryFailed: return {"Summary failed", Tone::danger};
    }
    return {};
}

}  // namespace

RecordingStateLabel RecordingStateLabel::of(const RecordingRow& row, const std::optional<JobProgress>& progress,
                                            Timestamp now, const TimeZone& timeZone) {
    // A job working on another recording leaves this row's own state showing.
    if (progress && progress->step && progress->step->recordingID == row.id) {
        return {ProgressText::active(progress->step->phase, progress->kind), Tone::active};
    }
    switch (row.state) {
    case RecordingRow::State::queued: return {"Queued", Tone::normal};
    case RecordingRow::State::failed: return {"Transcription failed", Tone::danger};
    // Only a row neither queued nor failed goes on to its processing state, so "Queued" hides,
    // say, a failed summary.
    case RecordingRow::State::none: break;
    }
    return processingLabel(row.processing, now, timeZone);
}

std::string RecordingStateLabel::time(Timestamp time, Timestamp now, const TimeZone& timeZone) {
    const LocalTime at = localTime(time, timeZone);
    const std::string clock = twoDigits(at.hour) + ":" + twoDigits(at.minute);
    // Both times are converted to the same zone before their days are compared, so the date
    // appears from local midnight on: at 23:50 a retry at 00:10 is shown with the next day's date.
    if (at.sameDay(localTime(now, timeZone))) return clock;
    return std::to_string(at.year) + "-" + twoDigits(at.month) + "-" + twoDigits(at.day) + " " + clock;
}

}  // namespace ruvel
