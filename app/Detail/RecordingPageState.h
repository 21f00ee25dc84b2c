#pragma once
// What a recording's page shows for the model as it stands: which of its
// three states, the actions of the top bar with their help texts, the
// title and facts of the header, the rename's note, when its keys act, and
// which box takes the keyboard as the page comes back. Pure; nothing fails.

#include <optional>
#include <string>
#include <vector>

#include "Base/JobProgress.h"
#include "Detail/Tint.h"
#include "Shell/PageDraft.h"
#include "Status/LocalRecordingDetail.h"
#include "Status/RecordingRow.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

enum class PagePhase { loaded, error, loading };

// Loaded only for the detail of the page's own recording; a detail of
// another one shows the error, when there is one, or the loading state.
PagePhase pagePhase(const std::optional<LocalRecordingDetail>& detail, const std::optional<std::string>& detailError,
                    const std::string& id);

struct PageActions {
    bool openVideo;
    bool retranscribeEnabled;
    std::string retranscribeHelp;
    bool deleteEnabled;
    std::string deleteHelp;

    bool operator==(const PageActions&) const = default;
};

// `retranscribeUnavailable`: why transcribing again cannot start now;
// `deleteBusy`: why deleting waits for the running job.
PageActions pageActions(const LocalRecordingDetail& detail, const std::optional<std::string>& retranscribeUnavailable,
                        bool hasCoordinator, const std::optional<std::string>& deleteBusy);

struct HeaderFact {
    std::string text;
    Tint tint;

    bool operator==(const HeaderFact&) const = default;
};

// The title, or the long date for a recording without one.
std::string pageTitle(const LocalRecordingDetail& detail);

struct PageHeader {
    // The long date, the length, the state while the list holds the
    // recording, and the origin when there is one.
    std::vector<HeaderFact> facts;

    bool operator==(const PageHeader&) const = default;
};

// `now`: when the list was loaded, or the present moment.
PageHeader pageHeader(const LocalRecordingDetail& detail, const std::vector<RecordingRow>& recordings,
                      const std::optional<JobProgress>& progress, Timestamp now, const TimeZone& zone);

struct RenameNote {
    bool canSave;
    std::string note;

    bool operator==(const RenameNote&) const = default;
};

// `busy`: the busy sentence of saving, none while no job runs.
RenameNote renameNote(const std::optional<std::string>& busy, bool renameFolders);

// The video picture: 16:9, at most 640 wide. In a window too low for the
// whole page it gives up its height, down to its least (below which it takes
// none), once the transcript or the summary under it is down to its own.
inline constexpr int maxPictureWidth = 640;
inline constexpr int leastPictureHeight = 40;
inline constexpr int leastContentHeight = 48;
// The picture's height at a width.
int pictureHeight(int width);

// Esc goes back only while no turn is edited and no rename is open.
bool backKeyActive(bool editingTurn, bool renaming);
// Space plays or pauses only then, and only for a detail with audio.
bool playKeyActive(bool editingTurn, bool renaming, const std::optional<LocalRecordingDetail>& detail);

// The box that takes the keyboard as a page made anew opens what `draft`
// kept: the one that had it as the page went, when it comes back; else the
// open turn's, as an edit opened takes it; else none.
std::optional<PageField> returningFocus(const PageDraft& draft);

}  // namespace ruvel
