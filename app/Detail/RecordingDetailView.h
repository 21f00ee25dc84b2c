#pragma once
// The page of one archived recording, shown by the Recordings pane in place
// of its list while the model has a recording open: the top bar with the way
// back and the actions on the recording, the header with the title (renamed
// in place), the facts and the speakers, the video picture when the video is
// what plays, the player bar, and the transcript and summary tabs. What it
// shows is the model's detail of its own recording (RecordingPageState.h);
// it reads no file and changes nothing but through the model. Its view
// state (the tab, the active turn, the turn editor, the rename, the
// confirmations) lives as long as the page and survives every reload; the
// pane makes the page anew each time it is shown anew, and the page made
// anew opens the edit and the rename left unsaved, as typed, with the
// keyboard in the box that had it. In a window too low
// for all of it, the transcript gives up its height first, then the picture;
// the header keeps its own (PageColumn.h). The model outlives it.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Published.h"
#include "Detail/ActiveTurnTracker.h"
#include "Detail/RecordingConfirmations.h"
#include "Detail/RecordingPageState.h"
#include "Detail/TitleRename.h"
#include "Detail/TurnEditor.h"
#include "Shell/AppModel.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

class PlayerBar;
class PlayerPicture;
class SummaryView;
class TranscriptList;

class RecordingDetailView final : public QWidget {
public:
    enum class Tab { transcript, summary };

    RecordingDetailView(AppModel& model, const std::string& id, QWidget* parent = nullptr);
    ~RecordingDetailView() override;

    const std::string& id() const { return id_; }
    PagePhase phase() const { return phase_; }
    const Published<std::optional<std::int64_t>>& activeTurn() const { return activeTurn_; }
    TurnEditor& editor() { return editor_; }
    TitleRename& rename() { return rename_; }
    Alert<RetranscribeRequest>& confirming() { return confirming_; }
    Alert<DeleteRequest>& deleting() { return deleting_; }

    // The back button: the player stops and the model closes the recording.
    void back();
    void select(Tab tab);

protected:
    // A click on the title opens the rename.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Leaves the open edit and rename in the model, for the page shown again.
    void hideEvent(QHideEvent* event) override;
    // The title's field that had the keyboard as the page went has it again.
    void showEvent(QShowEvent* event) override;

private:
    // The state, and the content of a detail of the page's recording.
    void refresh();
    void build(const LocalRecordingDetail& detail);
    void update(const LocalRecordingDetail& detail);
    void buildHeader(const LocalRecordingDetail& detail);
    // The facts row, made again only when what it says changed.
    void refreshFacts(const LocalRecordingDetail& detail);
    void showTab();
    void refreshActions();
    void refreshRenameNote();
    void refreshKeys();
    void startRename();
    // The box of the page that its window gives the keyboard to, if any.
    std::optional<PageField> focusedField() const;
    // The message under the top bar.
    void refreshMessage();

    AppModel& model_;
    std::string id_;
    Published<Tab> tab_{Tab::transcript};
    Published<std::optional<std::int64_t>> activeTurn_;
    TurnEditor editor_;
    TitleRename rename_;
    // The rename came back with the page, its field to have the keyboard
    // again as the page shows.
    bool titleTakesFocus_ = false;
    Alert<RetranscribeRequest>& confirming_;
    Alert<DeleteRequest>& deleting_;
    PagePhase phase_ = PagePhase::loading;

    QWidget* actions_;
    QPushButton* showInFolder_;
    QPushButton* openVideo_;
    QPushButton* retranscribe_;
    QPushButton* delete_;
    QShortcut* backKey_;
    QShortcut* playKey_;
    ThemeLabel* message_;
    // The state's own widget: the content, the error or the progress.
    QWidget* body_ = nullptr;

    // Parts of the loaded content, none in the other states.
    QWidget* header_ = nullptr;
    QWidget* facts_ = nullptr;
    std::vector<HeaderFact> shownFacts_;
    QLineEdit* renameField_ = nullptr;
    QPushButton* renameSave_ = nullptr;
    QLabel* renameNote_ = nullptr;
    PlayerPicture* picture_ = nullptr;
    PlayerBar* playerBar_ = nullptr;
    bool playerAvailable_ = false;
    std::unique_ptr<ActiveTurnTracker> tracker_;
    QWidget* tabs_ = nullptr;
    TranscriptList* list_ = nullptr;
    SummaryView* summary_ = nullptr;
};

}  // namespace ruvel
