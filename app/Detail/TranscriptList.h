#pragma once
// The transcript tab of a recording's page: one row per turn (TurnRow.h) in
// a scroll area that makes rows only near the viewport and hands them back
// to a pool as they leave it; a row's view state goes with its turn's id.
// Rows not yet measured have a height estimated from their text's length.
// While the player plays and no turn is open, a new active turn scrolls its
// row to the centre with an animation; the first value and the play head's
// time move nothing, and only the rows of the old and the new active turn
// are drawn again. A turn's editor that opens scrolls its row wholly into
// view (in a view too low for that, the editor alone, or at least its Save
// and Cancel), and keeps it there as it settles and grows until the list is
// moved otherwise (the person scrolls, the focus moves to another row, the
// list follows the play head); closed, it leaves the turn in view (whole, or
// its top) the same way, through the reload after a save. A reload moves
// nothing else: the turn at the top of the view stays there.
// The active turn, the editor and the model outlive it.

#include <QScrollArea>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Base/Published.h"
#include "Detail/TurnEditor.h"
#include "Detail/TurnRow.h"
#include "Detail/TurnRowState.h"
#include "Shell/AppModel.h"
#include "Views/ScrollTo.h"

namespace ruvel {

class TranscriptList final : public QScrollArea {
public:
    TranscriptList(LocalRecordingDetail detail, const Published<std::optional<std::int64_t>>& activeTurn,
                   TurnEditor& editor, AppModel& model, QWidget* parent = nullptr);

    // The detail read again: the rows take its turns, the scroll stays.
    void setDetail(LocalRecordingDetail detail);
    // The row of a turn, when one is made now.
    TurnRow* rowOf(std::int64_t turnID) const;
    std::size_t madeRows() const { return bound_.size() + pool_.size(); }
    void scrollToTurn(std::int64_t turnID, Scrolling scrolling);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A row whose layout changed (its editor grew) is measured again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The new turns, their heights and the bar's value, without placing.
    void takeTurns(LocalRecordingDetail detail);
    // Places the rows, then brings the kept turn's row into view.
    void place();
    // Binds the rows near the viewport, measures them and places them,
    // under place()'s guard.
    void placeRows();
    // The row at `value` of the bar, the first in view there.
    std::optional<std::size_t> firstAt(int value) const;
    // Whether it moved the bar.
    bool reveal(std::int64_t turnID);
    // Every row's height from its text's length, none measured.
    void estimate();
    void sumHeights();
    void bindRange(std::size_t first, std::size_t last);

    LocalRecordingDetail detail_;
    SpeakerTable speakers_;
    const Published<std::optional<std::int64_t>>& activeTurn_;
    TurnEditor& editor_;
    AppModel& model_;
    std::optional<std::int64_t> shownActive_;
    // The turn whose editor was opened, kept in view until the list is moved otherwise.
    std::optional<std::int64_t> revealing_;
    std::map<std::int64_t, std::size_t> indexOf_;
    std::vector<int> heights_;
    std::vector<int> tops_;
    std::vector<bool> measured_;
    // Each turn's text as last measured at the present width.
    std::vector<TextMeasure> textMeasures_;
    int width_ = -1;
    QWidget* canvas_;
    std::map<std::size_t, TurnRow*> bound_;
    std::vector<TurnRow*> pool_;
    // The list moves its bar itself: the bar's signal then places nothing
    // and lets no kept turn go.
    bool placing_ = false;
    bool placeQueued_ = false;
};

}  // namespace ruvel
