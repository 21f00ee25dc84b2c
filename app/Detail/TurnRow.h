#pragma once
// One row of the transcript list: the header with the start, the speaker
// (a button opening the naming popover when the speaker is known), "edited"
// and the playing icon; the Edit button over the header's end while the
// pointer is over the row; the turn's selectable text, or the turn editor
// while this turn is open. A click on the row that selects no text, or
// Return on the row that Tab reached, plays from the turn's start; the
// context menu edits and reverts. Rows are pooled: bind() gives a row its
// turn and a fresh view state (not hovered, popover closed). The list, the
// editor and the model outlive the row.

#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <memory>

#include "Detail/TurnEditor.h"
#include "Detail/TurnRowState.h"
#include "Shell/AppModel.h"
#include "Views/Popover.h"

namespace ruvel {

class ClampedText;
class PlainButton;
class TurnEditorView;

// The height of a turn's text at a width; a width below 0: none measured.
struct TextMeasure {
    int width = -1;
    int height = 0;
};

class TurnRow final : public QWidget {
public:
    TurnRow(TurnEditor& editor, AppModel& model, QWidget* parent = nullptr);

    // `detail` and `speaker` outlive the binding.
    void bind(const LocalRecordingDetail& detail, const Transcript::Turn& turn,
              const LocalRecordingDetail::Speaker* speaker, std::optional<std::int64_t> activeTurn);
    // The height its text was last measured at, which a list can hand back
    // when it binds the same turn again: measuring lays the text out.
    TextMeasure textMeasure() const;
    void assumeTextMeasure(TextMeasure measure);
    // The active turn, the open editor or the job changed.
    void refresh(std::optional<std::int64_t> activeTurn);

    const Transcript::Turn& turn() const { return turn_; }
    const TurnRowState& state() const { return state_; }
    // The speaker's naming; none for a turn without a known speaker.
    Popover* naming() const { return naming_; }
    QLabel& text() const { return *text_; }
    QWidget& editButton() const { return *edit_; }
    TurnEditorView* editorView() const { return editorView_; }
    std::unique_ptr<QMenu> contextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState(const TurnRowState& state);
    void clicked();
    void placeEditButton();
    void showNameHelp();

    TurnEditor& editor_;
    AppModel& model_;
    const LocalRecordingDetail* detail_ = nullptr;
    Transcript::Turn turn_;
    const LocalRecordingDetail::Speaker* speaker_ = nullptr;
    std::optional<std::int64_t> activeTurn_;
    bool hovered_ = false;
    TurnRowState state_{};

    QWidget* header_;
    QLabel* time_;
    ClampedText* plainLabel_;
    PlainButton* speakerButton_;
    Popover* naming_ = nullptr;
    QWidget* edited_;
    QWidget* playing_;
    QWidget* edit_;
    QLabel* text_;
    TurnEditorView* editorView_ = nullptr;
    QPoint pressedAt_;
};

}  // namespace ruvel
