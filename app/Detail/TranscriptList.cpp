#include "Detail/TranscriptList.h"

#include <QPropertyAnimation>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "Detail/ThemeTint.h"
#include "Detail/TurnEditorView.h"
#include "Views/ViewLink.h"

namespace ruvel {

namespace {

constexpr int top = 10;
constexpr int bottom = 20;
constexpr int side = 12;
constexpr int spacing = 2;
// The row's padding, its header and the space under it.
constexpr int rowFrame = 9 + 9 + 22 + 3;
// How far beyond the viewport rows are made, so that a short scroll finds them.
constexpr int nearby = 150;

}  // namespace

TranscriptList::TranscriptList(LocalRecordingDetail detail, const Published<std::optional<std::int64_t>>& activeTurn,
                               TurnEditor& editor, AppModel& model, QWidget* parent)
    : QScrollArea(parent), activeTurn_(activeTurn), editor_(editor), model_(model), shownActive_(activeTurn.get()) {
    setFrameShape(QFrame::NoFrame);
    // Not a stop of Tab itself: its rows are, and scroll it.
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    canvas_ = new QWidget;
    canvas_->setObjectName("canvas");
    setWidget(canvas_);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Moved by anything but the list itself (the person's wheel, drag or
        // keys, a focus that brings its row into view), it lets the kept turn go.
        if (!placing_) revealing_.reset();
        place();
    });

    auto* link = new ViewLink(*this);
    link->keep(activeTurn_.subscribe([this](const std::optional<std::int64_t>& now) {
        const std::optional<std::int64_t> before = std::exchange(shownActive_, now);
        for (const std::optional<std::int64_t>& changed : {before, now}) {
            if (TurnRow* row = changed ? rowOf(*changed) : nullptr) row->refresh(now);
        }
        if (follows(model_.services().player().isPlaying.get(), editor_.turn.get(), now))
            scrollToTurn(*now, Scrolling::animated);
    }));
    const auto everyRow = [this] {
        for (auto& [index, row] : bound_) {
            row->refresh(shownActive_);
            // The editor changes the row's height.
            measured_[index] = false;
        }
        place();
    };
    link->keep(editor_.turn.subscribe([this, everyRow](const std::optional<std::int64_t>& now) {
        // A closed editor leaves its turn in view, through the reload after a save.
        if (now) revealing_ = now;
        everyRow();
    }));
    link->keep(model_.running.subscribe([this](const auto&) {
        for (auto& [index, row] : bound_) row->refresh(shownActive_);
    }));
    // An edit already open (the page shown again) is brought into view as a new one is.
    revealing_ = editor_.turn.get();
    setDetail(std::move(detail));
}

void TranscriptList::setDetail(LocalRecordingDetail detail) {
    {
        // The bar moves only once the rows stand for the new turns.
        const QScopedValueRollback guard(placing_, true);
        takeTurns(std::move(detail));
    }
    place();
}

void TranscriptList::takeTurns(LocalRecordingDetail detail) {
    // A reload moves nothing the person sees but what changed: the turn at
    // the top of the view keeps its place there, and a turn whose text is
    // the same keeps the height it measured.
    std::optional<std::pair<std::int64_t, int>> anchor;
    if (width_ >= 0) {
        const int value = verticalScrollBar()->value();
        if (const std::optional<std::size_t> first = firstAt(value))
            anchor = {detail_.turns[*first].id, value - tops_[*first]};
    }
    const LocalRecordingDetail old = std::exchange(detail_, std::move(detail));
    const std::map<std::int64_t, std::size_t> before = std::exchange(indexOf_, {});
    speakers_ = speakerTable(detail_);
    for (std::size_t i = 0; i < detail_.turns.size(); ++i) indexOf_[detail_.turns[i].id] = i;
    // A row keeps its place, and its view state while its turn stays the same.
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (it->first < detail_.turns.size()) {
            const Transcript::Turn& turn = detail_.turns[it->first];
            it->second->bind(detail_, turn, speakerOf(speakers_, turn), shownActive_);
            ++it;
            continue;
        }
        it->second->hide();
        pool_.push_back(it->second);
        it = bound_.erase(it);
    }
    if (width_ < 0) return;
    const std::vector<int> oldHeights = std::exchange(heights_, {});
    const std::vector<bool> oldMeasured = std::exchange(measured_, {});
    const std::vector<TextMeasure> oldMeasures = std::exchange(textMeasures_, {});
    estimate();
    for (std::size_t i = 0; i < detail_.turns.size(); ++i) {
        const auto was = before.find(detail_.turns[i].id);
        if (was == before.end() || !oldMeasured[was->second] || old.turns[was->second].text != detail_.turns[i].text)
            continue;
        heights_[i] = oldHeights[was->second];
        textMeasures_[i] = oldMeasures[was->second];
        // A row near the view measures itself again: its header may have changed.
        measured_[i] = !bound_.contains(i);
    }
    sumHeights();
    if (!anchor) return;
    if (const auto at = indexOf_.find(anchor->first); at != indexOf_.end())
        verticalScrollBar()->setValue(tops_[at->second] + anchor->second);
}

TurnRow* TranscriptList::rowOf(std::int64_t turnID) const {
    const auto index = indexOf_.find(turnID);
    if (index == indexOf_.end()) return nullptr;
    const auto row = bound_.find(index->second);
    return row == bound_.end() ? nullptr : row->second;
}

void TranscriptList::estimate() {
    const QFontMetrics metrics(textFont(13.5));
    // The text's width: the list's and the row's padding taken off.
    const double width = std::max(1, width_ - 2 * side - 24);
    const int line = metrics.lineSpacing() + 3;
    heights_.resize(detail_.turns.size());
    measured_.assign(detail_.turns.size(), false);
    textMeasures_.assign(detail_.turns.size(), {});
    for (std::size_t i = 0; i < detail_.turns.size(); ++i) {
        const double advance = double(detail_.turns[i].text.size()) * metrics.averageCharWidth();
        heights_[i] = rowFrame + std::max(1, int(std::ceil(advance / width))) * line;
    }
    sumHeights();
}

void TranscriptList::sumHeights() {
    tops_.resize(heights_.size());
    int at = top;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        tops_[i] = at;
        at += heights_[i] + spacing;
    }
    const int total = heights_.empty() ? top + bottom : at - spacing + bottom;
    canvas_->resize(viewport()->width(), total);
}

void TranscriptList::place() {
    if (placing_) return;
    const QScopedValueRollback guard(placing_, true);
    placeRows();
    // Revealing moves the bar, and the rows are placed again for it here,
    // not through the bar's signal: a few rounds settle it.
    for (int round = 0; round < 3 && revealing_ && reveal(*revealing_); ++round) placeRows();
}

std::optional<std::size_t> TranscriptList::firstAt(int value) const {
    const auto after = std::size_t(std::upper_bound(tops_.begin(), tops_.end(), value) - tops_.begin());
    return after == 0 ? std::nullopt : std::optional<std::size_t>(after - 1);
}

void TranscriptList::placeRows() {
    const int width = viewport()->width();
    if (width != width_) {
        width_ = width;
        estimate();
    }
    // Measuring can move rows; a few rounds settle it. The first row in
    // view stays where it is on the screen.
    for (int round = 0; round < 3; ++round) {
        const int value = verticalScrollBar()->value();
        const int from = value - nearby;
        const int to = value + viewport()->height() + nearby;
        const auto after = std::size_t(std::upper_bound(tops_.begin(), tops_.end(), from) - tops_.begin());
        const std::size_t begin = after == 0 ? 0 : after - 1;
        std::size_t end = begin;
        while (end < tops_.size() && tops_[end] < to) ++end;
        bindRange(begin, end);
        const std::optional<std::size_t> first = firstAt(value);
        const int anchorTop = first ? tops_[*first] : 0;
        bool moved = false;
        for (auto& [index, row] : bound_) {
            if (measured_[index]) continue;
            int height = row->heightForWidth(width - 2 * side);
            if (height < 0) height = row->sizeHint().height();
            measured_[index] = true;
            textMeasures_[index] = row->textMeasure();
            if (height != heights_[index]) {
                heights_[index] = height;
                moved = true;
            }
        }
        if (!moved) break;
        sumHeights();
        if (first) verticalScrollBar()->setValue(value + tops_[*first] - anchorTop);
    }
    for (auto& [index, row] : bound_) row->setGeometry(side, tops_[index], width - 2 * side, heights_[index]);
}

bool TranscriptList::reveal(std::int64_t turnID) {
    const auto index = indexOf_.find(turnID);
    if (index == indexOf_.end()) {
        revealing_.reset();
        return false;
    }
    QScrollBar& bar = *verticalScrollBar();
    const int rowTop = tops_[index->second];
    const int rowBottom = rowTop + heights_[index->second];
    const int bottomInView = rowBottom - viewport()->height();
    // The whole row, or in a view too low for it, its top.
    int target = std::min(std::max(bar.value(), bottomInView), rowTop);
    // An open editor in a view too low for the row: the editor without the
    // row's head; in one too low for the editor, its Save and Cancel.
    const TurnRow* row = rowOf(turnID);
    if (const TurnEditorView* editorView = row ? row->editorView() : nullptr;
        editorView && rowBottom - target > viewport()->height()) {
        target = std::max(bottomInView, std::min(bar.value(), rowTop + editorView->y()));
    }
    target = std::clamp(target, bar.minimum(), bar.maximum());
    if (target == bar.value()) return false;
    bar.setValue(target);
    return true;
}

void TranscriptList::bindRange(std::size_t first, std::size_t last) {
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (it->first >= first && it->first < last) {
            ++it;
            continue;
        }
        it->second->hide();
        pool_.push_back(it->second);
        it = bound_.erase(it);
    }
    for (std::size_t i = first; i < last; ++i) {
        if (bound_.contains(i)) continue;
        TurnRow* row = nullptr;
        if (pool_.empty()) {
            row = new TurnRow(editor_, model_, canvas_);
            row->installEventFilter(this);
        } else {
            row = pool_.back();
            pool_.pop_back();
        }
        const Transcript::Turn& turn = detail_.turns[i];
        row->bind(detail_, turn, speakerOf(speakers_, turn), shownActive_);
        row->assumeTextMeasure(textMeasures_[i]);
        row->show();
        bound_[i] = row;
    }
}

void TranscriptList::scrollToTurn(std::int64_t turnID, Scrolling scrolling) {
    revealing_.reset();
    const auto index = indexOf_.find(turnID);
    if (index == indexOf_.end()) return;
    // Near it first, so that its row is made and measured.
    const int near = tops_[index->second] + heights_[index->second] / 2 - viewport()->height() / 2;
    if (scrolling == Scrolling::atOnce) verticalScrollBar()->setValue(near);
    if (!rowOf(turnID)) {
        const QSignalBlocker quiet(verticalScrollBar());
        const int was = verticalScrollBar()->value();
        verticalScrollBar()->setValue(near);
        place();
        verticalScrollBar()->setValue(was);
    }
    if (scrolling == Scrolling::animated) {
        TurnRow* row = rowOf(turnID);
        if (!row) return;
        scrollToCentre(*this, *row, scrolling);
        // Rows measured on the way move the turn; it settles at the end.
        for (auto* animation : verticalScrollBar()->findChildren<QPropertyAnimation*>()) {
            QObject::connect(animation, &QAbstractAnimation::finished, this,
                             [this, turnID] { scrollToTurn(turnID, Scrolling::atOnce); });
        }
        return;
    }
    // Rows measured on the way can move it; it settles in a few rounds.
    for (int round = 0; round < 3; ++round) {
        TurnRow* row = rowOf(turnID);
        if (!row) return;
        const int before = verticalScrollBar()->value();
        scrollToCentre(*this, *row, scrolling);
        place();
        if (verticalScrollBar()->value() == before) return;
    }
}

bool TranscriptList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        for (auto& [index, row] : bound_) {
            if (row == watched) measured_[index] = false;
        }
        // One placing for all the rows that asked.
        if (!placeQueued_) {
            placeQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    placeQueued_ = false;
                    place();
                },
                Qt::QueuedConnection);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void TranscriptList::resizeEvent(QResizeEvent* event) {
    {
        // The bar's range follows the viewport: a value it cuts is no one's scrolling.
        const QScopedValueRollback guard(placing_, true);
        QScrollArea::resizeEvent(event);
    }
    place();
}

}  // namespace ruvel
