#include "Window/RecordingsPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "Detail/RecordingDetailView.h"
#include "Panel/JobProgressView.h"
#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/FocusRing.h"
#include "Theme/PaneHeader.h"
#include "Theme/ThemeLabel.h"
#include "Time/WallClock.h"
#include "Views/BesideOrOver.h"
#include "Views/ViewLink.h"
#include "Views/WindowFocus.h"
#include "Window/RecordingsTableModel.h"

namespace ruvel {
namespace {

const std::vector<ColumnWidth> columnWidths{{120, 200}, {100, 280}, {70, 130}, {90, 250}, {110, 170}};

// The 1 px rule between the table and the footer.
class Rule final : public QWidget {
public:
    Rule() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border.of(*this)); }
};

// The table with its current row ringed while it shows the keyboard focus:
// the row, not the one cell that Qt's style marks.
class RecordingsTable final : public QTableView {
protected:
    void paintEvent(QPaintEvent* event) override {
        QTableView::paintEvent(event);
        if (!currentIndex().isValid() || !showsFocus(*this)) return;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect cell = visualRect(currentIndex());
        paintFocusRing(painter, QRectF(0, cell.top(), viewport()->width(), cell.height()), 4, schemeOf(palette()));
    }
    // The ring spans the row: every change of it draws the whole viewport again.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QTableView::currentChanged(current, previous);
        viewport()->update();
    }
    void focusInEvent(QFocusEvent* event) override {
        QTableView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTableView::focusOutEvent(event);
        viewport()->update();
    }
};

std::optional<SortColumn> sortColumn(int section) {
    if (section == RecordingsTableModel::recorded) return SortColumn::recorded;
    if (section == RecordingsTableModel::duration) return SortColumn::duration;
    return std::nullopt;
}

Task<void> reload(AppModel& model) {
    co_await model.refresh();
    co_await model.loadRecordings(false);
    co_await model.loadDetail();
}

ThemeLabel* wrapped(ThemeLabel* label) {
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

}  // namespace

RecordingsPane::RecordingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(new QWidget), table_(new RecordingsTable) {
    rows_ = new RecordingsTableModel(*table_, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(list_);

    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    table_->setObjectName("table");
    table_->setModel(rows_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table; the arrows move in it.
    table_->setTabKeyNavigation(false);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setFont(Theme::body());
    table_->verticalHeader()->hide();
    // 4 px above and below the text, the same for every row: no row is measured.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(Theme::body()).height() + 8);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(columnWidths[RecordingsTableModel::duration].minimum);
    header->setStretchLastSection(true);
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        const int minimum = columnWidths[std::size_t(section)].minimum;
        if (size < minimum) header->resizeSection(section, minimum);
    });
    header->setSortIndicatorShown(true);
    header->setSortIndicator(RecordingsTableModel::recorded, Qt::DescendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
        if (const std::optional<SortColumn> sorted = sortColumn(section)) sortOrder_ = clicked(sortOrder_, *sorted);
        // The header flips its indicator on any click: put it back on the leading key.
        const SortKey& leading = sortOrder_.front();
        header->setSortIndicator(
            leading.column == SortColumn::recorded ? RecordingsTableModel::recorded : RecordingsTableModel::duration,
            leading.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        showRows();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (restoring_) return;
        const std::vector<std::string> chosen = selectedInTable();
        selection_ = std::set<std::string>(chosen.begin(), chosen.end());
        showState();
    });
    connect(table_, &QTableView::doubleClicked, this, [this] { openPrimary(); });
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) { openContextMenu(at); });
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);

    overlay_ = new ThemeLabel("", Theme::body(), Theme::secondaryText);
    overlay_->setObjectName("overlay");
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* tableArea = new QGridLayout;
    tableArea->addWidget(table_, 0, 0);
    tableArea->addWidget(overlay_, 0, 0, Qt::AlignCenter);
    column->addLayout(tableArea, 1);
    column->addWidget(new Rule);
    column->addWidget(makeFooter());

    confirming_ = &retranscribeConfirmation(*list_, model_);
    deleting_ = &deleteConfirmation(*list_, model_);

    link_ = new ViewLink(*this);
    link_->shown = [this] { appear(); };
    link_->hidden = [this] { disappear(); };
    const auto redraw = [this](const auto&) { showState(); };
    observations_.push_back(model_.recordings.subscribe([this](const auto&) { rowsChanged(); }));
    observations_.push_back(model_.openRecordingID.subscribe([this](const auto&) {
        // The view that goes disappears and the one that comes appears.
        const bool visible = isVisible();
        if (visible) disappear();
        swap();
        if (visible) appear();
    }));
    observations_.push_back(model_.recordingsLoading.subscribe(redraw));
    observations_.push_back(model_.recordingsLoadedAt.subscribe(redraw));
    observations_.push_back(model_.recordingsUnreadable.subscribe(redraw));
    observations_.push_back(model_.progress.subscribe(redraw));
    observations_.push_back(model_.running.subscribe(redraw));
    observations_.push_back(model_.retranscribeNote.subscribe(redraw));
    observations_.push_back(model_.message.subscribe(redraw));
    // The reason against transcribing again and the summary's cost follow
    // the settings, the status and the balance.
    observations_.push_back(model_.config.subscribe(redraw));
    observations_.push_back(model_.snapshot.subscribe(redraw));
    observations_.push_back(model_.liveBalance.subscribe(redraw));
    swap();
    showRows();
}

RecordingsPane::~RecordingsPane() {
    // The widget's own destruction hides it too late to reach this class.
    link_->hidden = [] {};
    if (isVisible()) disappear();
}

QWidget* RecordingsPane::makeHeader() {
    auto* counted = new QWidget;
    auto* row = new QHBoxLayout(counted);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    loading_ = new Spinner;
    loading_->setObjectName("loading");
    count_ = detailLabel("");
    count_->setObjectName("count");
    row->addWidget(loading_);
    row->addWidget(count_);
    selectUnidentified_ = new DesignButton("Select all with unidentified speakers", false, false);
    selectUnidentified_->setObjectName("selectUnidentified");
    // Never cut: in a narrow window the count stands over the button instead.
    selectUnidentified_->setMinimumWidth(selectUnidentified_->sizeHint().width());
    connect(selectUnidentified_, &QPushButton::clicked, this,
            [this] { select(unidentifiedSelection(model_.recordings.get())); });
    auto* trailing = new QWidget;
    trailing->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    new BesideOrOver(*trailing, counted, selectUnidentified_, {12, 2});
    return new PaneHeader("Recordings", trailing);
}

QWidget* RecordingsPane::makeFooter() {
    auto* footer = new QWidget;
    auto* lines = new QVBoxLayout(footer);
    lines->setContentsMargins(24, 12, 24, 16);
    lines->setSpacing(8);

    auto* group = new QWidget;
    auto* buttons = new QHBoxLayout(group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The cost wraps beside the buttons, or over them in a narrow pane: a sentence is never cut.
    summary_ = wrapped(new ThemeLabel("", Theme::body(), Theme::text));
    summary_->setObjectName("summary");
    // The buttons keep their place when a selection changes the summary's lines.
    auto* row = new QWidget;
    new BesideOrOver(*row, summary_, group, {8, 8}, BesideOrOver::Beside::bottom);
    const auto button = [buttons](const char* name, const QString& title, bool primary) {
        auto* made = new DesignButton(title, primary, false);
        made->setObjectName(name);
        buttons->addWidget(made);
        return made;
    };
    open_ = button("open", "Open", false);
    delete_ = button("delete", "Delete\u2026", false);
    cancel_ = new QWidget;
    auto* cancelRow = new QHBoxLayout(cancel_);
    cancelRow->setContentsMargins(0, 0, 0, 0);
    cancelRow->setSpacing(8);
    cancelRow->addWidget(new Spinner);
    auto* cancel = new DesignButton("Cancel", false, false);
    cancel->setObjectName("cancel");
    cancelRow->addWidget(cancel);
    buttons->addWidget(cancel_);
    unqueue_ = button("unqueue", "Remove from queue", false);
    unqueue_->setToolTip("Take the selected queued recordings out of the queue");
    retranscribe_ = button("retranscribe", "Transcribe again\u2026", true);
    lines->addWidget(row);

    connect(open_, &QPushButton::clicked, this, [this] {
        if (selection_.size() == 1) model_.openRecording(*selection_.begin());
    });
    connect(delete_, &QPushButton::clicked, this,
            [this] { deleting_->request.set(DeleteRequest{ids(selectedRows(model_.recordings.get(), selection_))}); });
    connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelRetranscribe(); });
    connect(unqueue_, &QPushButton::clicked, this,
            [this] { model_.unqueue(queuedSelection(model_.recordings.get(), selection_)); });
    connect(retranscribe_, &QPushButton::clicked, this, [this] {
        confirming_->request.set(RetranscribeRequest::of(selectedRows(model_.recordings.get(), selection_), model_));
    });

    progress_ = new JobProgressView(model_, true);
    lines->addWidget(progress_);
    noteLine_ = detailLabel("");
    noteLine_->setObjectName("noteLine");
    // A selection takes the reason away: its line stays, so the buttons above it stay too.
    noteLine_->setMinimumHeight(noteLine_->fontMetrics().height());
    QSizePolicy keptPlace = noteLine_->sizePolicy();
    keptPlace.setRetainSizeWhenHidden(true);
    noteLine_->setSizePolicy(keptPlace);
    lines->addWidget(noteLine_);
    note_ = wrapped(new ThemeLabel("", Theme::caption(), Theme::text));
    note_->setObjectName("note");
    lines->addWidget(note_);
    message_ = wrapped(new ThemeLabel("", Theme::caption(), Theme::danger));
    message_->setObjectName("message");
    lines->addWidget(message_);
    lines->addWidget(detailLabel("Double-click a recording, or press Return, to open it."));
    return footer;
}

void RecordingsPane::appear() {
    model_.recordingsVisible = true;
    model_.spawnTask(reload(model_));
}

void RecordingsPane::disappear() {
    model_.recordingsVisible = false;
    model_.services().player().pause();
}

void RecordingsPane::swap() {
    const std::optional<std::string>& open = model_.openRecordingID.get();
    // The focus in the pane goes from the list into the page, given it before
    // the list hides, or Qt hands it on to the window's next control (the
    // sidebar). The list that comes back in view takes it on the recording's
    // row wherever it stood: on the sidebar after another pane, or nowhere
    // after a clicked control went with the page's content.
    // The window's focus: an alert over the window may have taken the keyboard.
    QWidget* focused = windowFocus(*this);
    const bool focusHere = focused && isAncestorOf(focused);
    RecordingDetailView* leaving = std::exchange(page_, nullptr);
    if (leaving) {
        // The page going hides first: its picture, hidden after the next
        // page's shows, would take the player's pictures from it. Its focus
        // goes nowhere meanwhile.
        if (focusHere) focused->clearFocus();
        leaving->hide();
    }
    if (open) {
        page_ = new RecordingDetailView(model_, *open);
        layout()->addWidget(page_);
        page_->show();
        // A field of the page that took it back as the page showed keeps it.
        if (focusHere && !holdsWindowFocus(*page_)) page_->setFocus(Qt::OtherFocusReason);
    }
    list_->setVisible(!open);
    if (leaving && !open && isVisible()) focusRow(leaving->id());
    delete leaving;
}

void RecordingsPane::focusRow(const std::string& id) {
    if (const std::optional<int> at = rows_->position(id)) {
        // A pane made while the page showed has nothing selected.
        if (selection_.empty()) select({id});
        table_->selectionModel()->setCurrentIndex(rows_->index(*at, 0), QItemSelectionModel::NoUpdate);
    }
    table_->setFocus(Qt::OtherFocusReason);
}

void RecordingsPane::rowsChanged() {
    // Where the keyboard stood, in the order shown before the change: the
    // open page's row, which the list comes back on, else the current row.
    std::optional<std::string> current;
    if (page_) {
        current = page_->id();
    } else if (const QModelIndex at = table_->currentIndex(); at.isValid()) {
        current = rows_->row(at.row()).id;
    }
    const std::vector<std::string> before = shownIDs();
    const std::set<std::string> selected = selection_;
    selection_ = prunedSelection(selection_, model_.recordings.get());
    // The rows made anew lose the current row.
    showRows();
    if (const std::optional<std::string> next = keyboardRow(before, current, selected, shownIDs())) {
        // A selection the removal emptied goes on with the keyboard's row.
        if (selection_.empty() && !selected.empty()) select({*next});
        const QModelIndex at = rows_->index(*rows_->position(*next), 0);
        table_->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        if (next != current) table_->scrollTo(at);
    }
}

std::vector<std::string> RecordingsPane::shownIDs() const {
    std::vector<std::string> ids;
    for (int at = 0; at < rows_->rowCount(); ++at) ids.push_back(rows_->row(at).id);
    return ids;
}

void RecordingsPane::showRows() {
    rows_->apply(model_.recordings.get(), sortOrder_);
    select(selection_);
}

void RecordingsPane::select(std::set<std::string> ids) {
    selection_ = std::move(ids);
    QItemSelection rows;
    for (const std::string& id : selection_) {
        if (const std::optional<int> at = rows_->position(id)) {
            rows.select(rows_->index(*at, 0), rows_->index(*at, RecordingsTableModel::columns - 1));
        }
    }
    restoring_ = true;
    table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    restoring_ = false;
    showState();
}

std::vector<std::string> RecordingsPane::selectedInTable() const {
    QModelIndexList chosen = table_->selectionModel()->selectedRows();
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> found;
    for (const QModelIndex& index : chosen) found.push_back(rows_->row(index.row()).id);
    return found;
}

void RecordingsPane::openContextMenu(const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    const std::optional<std::string> row =
        index.isValid() ? std::optional<std::string>(rows_->row(index.row()).id) : std::nullopt;
    const std::vector<std::string> target = menuTarget(row, selectedInTable());
    const std::vector<ContextEntry> entries = contextMenu(target, facts());
    if (entries.empty()) return;
    auto* menu = new QMenu(table_);
    menu->setObjectName("contextMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ContextEntry& entry : entries) {
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        if (entry.action == ContextEntry::Action::open) {
            connect(action, &QAction::triggered, this, [this, id = target.front()] { model_.openRecording(id); });
        } else {
            connect(action, &QAction::triggered, this,
                    [this, target] { deleting_->request.set(DeleteRequest{target}); });
        }
    }
    // popup(), not exec(): no nested event loop for the model's reports to re-enter.
    menu->popup(table_->viewport()->mapToGlobal(at));
}

void RecordingsPane::openPrimary() {
    if (const std::optional<std::string> id = primaryTarget(selectedInTable())) model_.openRecording(*id);
}

bool RecordingsPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        const std::vector<int> fitted = fittedWidths(table_->viewport()->width(), columnWidths);
        for (std::size_t section = 0; section < fitted.size(); ++section) {
            table_->horizontalHeader()->resizeSection(int(section), fitted[section]);
        }
    }
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openPrimary();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

RecordingsFacts RecordingsPane::facts() const {
    return {model_.coordinator() != nullptr,
            model_.running.get(),
            model_.passProgress().has_value(),
            model_.retranscribeUnavailableReason(),
            model_.busyExplanation(DetailText::Action::remove),
            model_.retranscribeNote.get(),
            model_.message.get()};
}

void RecordingsPane::showState() {
    const std::vector<RecordingRow>& rows = model_.recordings.get();
    loading_->setVisible(model_.recordingsLoading.get());
    const std::optional<std::string> count = countText(rows.size());
    count_->setVisible(count.has_value());
    count_->setText(QString::fromStdString(count.value_or("")));
    selectUnidentified_->setEnabled(std::any_of(rows.begin(), rows.end(), unidentifiedSpeakers));
    const std::optional<std::string> overlay =
        overlayText(model_.coordinator() != nullptr, model_.recordingsUnreadable.get(), rows.empty(),
                    model_.recordingsLoading.get());
    overlay_->setVisible(overlay.has_value());
    overlay_->setText(QString::fromStdString(overlay.value_or("")));
    rows_->setProgress(model_.progress.get(), model_.recordingsLoadedAt.get().value_or(WallClock::system().now()));

    const RecordingsFooter footer = recordingsFooter(facts(), rows, selection_);
    // A focused button that turns disabled or goes (its job runs, its rows
    // went) would hand the focus on to the sidebar: the list keeps it. The
    // window's focus, as the alert that started the job may have left the
    // window not yet active again.
    for (const auto& [button, stays] : {std::pair{open_, footer.openEnabled}, std::pair{delete_, footer.deleteEnabled},
                                        std::pair{unqueue_, !footer.cancelShown && footer.unqueueEnabled},
                                        std::pair{retranscribe_, !footer.cancelShown && footer.retranscribeEnabled}}) {
        if (!stays && windowFocus(*button) == button) table_->setFocus(Qt::OtherFocusReason);
    }
    summary_->setText(QString::fromStdString(model_.retranscribeSummary(ids(selectedRows(rows, selection_)))));
    open_->setEnabled(footer.openEnabled);
    delete_->setEnabled(footer.deleteEnabled);
    delete_->setToolTip(QString::fromStdString(footer.deleteHelp));
    cancel_->setVisible(footer.cancelShown);
    unqueue_->setVisible(!footer.cancelShown);
    unqueue_->setEnabled(footer.unqueueEnabled);
    retranscribe_->setVisible(!footer.cancelShown);
    retranscribe_->setEnabled(footer.retranscribeEnabled);
    const std::optional<ProgressText> pass = model_.passProgress();
    progress_->setVisible(pass.has_value());
    if (pass) progress_->setProgress(*pass);
    noteLine_->setVisible(footer.noteLine.has_value());
    noteLine_->setText(QString::fromStdString(footer.noteLine.value_or("")));
    noteLine_->setWordWrap(footer.noteLineWraps);
    note_->setVisible(footer.note.has_value());
    note_->setText(QString::fromStdString(footer.note.value_or("")));
    message_->setVisible(footer.message.has_value());
    message_->setText(QString::fromStdString(footer.message.value_or("")));
}

}  // namespace ruvel
