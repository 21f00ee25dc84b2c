/*
 * Turns the model's values into what a recording's page displays, one free function for each
 * question the page asks. Nothing is kept between calls: the results depend on the arguments, so
 * the page has to ask again whenever the model, the turn editor or the rename changes. Absent
 * optionals carry meaning throughout, mostly that nothing stands in the way.
 */
#include "Detail/RecordingPageState.h"

#include <algorithm>

#include "Record/RecordingText.h"
#include "Status/DetailText.h"
#include "Status/RecordingStateLabel.h"
#include "Theme/PanelFormat.h"

namespace ruvel {

namespace {

Tint toneTint(RecordingStateLabel::Tone tone) {
    switch (tone) {
    case RecordingStateLabel::Tone::normal: return Tint::secondaryText;
    case RecordingStateLabel::Tone::active: return Tint::accent;
    case RecordingStateLabel::Tone::done: return Tint::success;
    case RecordingStateLabel::Tone::danger: return Tint::danger;
    }
    // Reached only by a value outside the cases above, which then looks like a normal state.
    return Tint::secondaryText;
}

}  // namespace

PagePhase pagePhase(const std::optional<LocalRecordingDetail>& detail, const std::optional<std::string>& detailError,
                    const std::string& id) {
    // Checked before the error, so a matching detail stays on screen even while an error is set.
    if (detail && detail->id == id) return PagePhase::loaded;
    return detailError ? PagePhase::error : PagePhase::loading;
}

PageActions pageActions(const LocalRecordingDetail& detail, const std::optional<std::string>& retranscribeUnavailable,
                        bool hasCoordinator, const std::optional<std::string>& deleteBusy) {
    // Deleting starts disabled with no help text; both branches below fill in the text.
    PageActions actions{detail.video.has_value(),
                        !retranscribeUnavailable,
                        retranscribeUnavailable.value_or("Transcribe this recording again"),
                        false,
                        {}};
    // A missing coordinator outranks a running job, so the busy sentence is not shown then.
    if (!hasCoordinator) {
        actions.deleteHelp = "The settings cannot be read";
    } else {
        actions.deleteEnabled = !deleteBusy;
        actions.deleteHelp = deleteBusy.value_or("Move this recording to the Trash");
    }
    return actions;
}

std::string pageTitle(const LocalRecordingDetail& detail) {
    return detail.title.value_or(PanelFormat::recordedLong(detail.startAt));
}

PageHeader pageHeader(const LocalRecordingDetail& detail, const std::vector<RecordingRow>& recordings,
                      const std::optional<JobProgress>& progress, Timestamp now, const TimeZone& zone) {
    PageHeader header{{{PanelFormat::recordedLong(detail.startAt), Tint::secondaryText}}};
    header.facts.push_back({PanelFormat::duration(detail.durationMs), Tint::secondaryText});
    for (const RecordingRow& row : recordings) {
        // A recording absent from the list adds no state fact, and the origin moves up one place.
        if (row.id != detail.id) continue;
        const RecordingStateLabel state = RecordingStateLabel::of(row, progress, now, zone);
        header.facts.push_back({state.text, toneTint(state.tone)});
        break;
    }
    if (const std::optional<std::string> origin = detail.origin())
        header.facts.push_back({*origin, Tint::secondaryText});
    return header;
}

RenameNote renameNote(const std::optional<std::string>& busy, bool renameFolders) {
    if (busy) return {false, *busy};
    return {true, std::string(DetailText::renameHint(renameFolders))};
}

bool backKeyActive(bool editingTurn, bool renaming) { return !editingTurn && !renaming; }

bool playKeyActive(bool editingTurn, bool renaming, const std::optional<LocalRecordingDetail>& detail) {
    return !editingTurn && !renaming && detail && detail->audio;
}

// Multiplying before dividing keeps the integer result: 100 gives 900 / 16 = 56, 1000 is held to
// 640 and gives 360, a negative width gives 0.
int pictureHeight(int width) { return std::clamp(width, 0, maxPictureWidth) * 9 / 16; }

std::optional<PageField> returningFocus(const PageDraft& draft) {
    if (draft.focused == PageField::title && draft.title) return PageField::title;
    // Also reached when the title had the keyboard but no title draft was kept.
    if (draft.turn) return PageField::turn;
    return std::nullopt;
}

}  // namespace ruvel
