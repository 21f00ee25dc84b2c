/*
 * Shows one recording as a page: a top bar with the way back and the actions, the model's message,
 * and a body that follows the load. `refresh` compares the phase of the load with the one shown,
 * then updates the body in place or replaces it. Within a loaded body, `update` brings the header,
 * picture, player bar and turns up to date, and `showTab` holds either the transcript or the
 * summary. Observed values of the model, the editor and the rename drive these calls. What is
 * being typed belongs to the page and passes through `model_.pageDrafts` when it hides.
 */
#include "Detail/RecordingDetailView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Detail/ChipFlow.h"
#include "Detail/ClampedText.h"
#include "Detail/PageColumn.h"
#include "Detail/PlainButton.h"
#include "Detail/PlayerBar.h"
#include "Detail/PlayerPicture.h"
#include "Detail/SpeakerChip.h"
#include "Detail/SummaryView.h"
#include "Detail/ThemeTint.h"
#include "Detail/TranscriptList.h"
#include "Detail/TurnEditorView.h"
#include "Detail/TurnRow.h"
#include "Record/RecordingText.h"
#include "Theme/DesignButton.h"
#include "Theme/FocusRing.h"
#include "Theme/IconButton.h"
#include "Theme/LineIcon.h"
#include "Time/WallClock.h"
#include "Views/BesideOrOver.h"
#include "Views/Keyboard.h"
#include "Views/ViewLink.h"
#include "Views/WindowFocus.h"

namespace ruvel {

namespace {

// "‹ Recordings" without chrome, in the secondary text colour, 28 high.
class BackButton final : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
        setText("Recordings");
        setFont(Theme::body());
        setCursor(Qt::PointingHandCursor);
        // Clickable over its own label only, however wide its row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // From the left: 4 of margin, 16 of icon, 2 of gap, the text, 8 of margin. `paintEvent` starts
    // the text at 22 = 4 + 16 + 2, so the two have to change together.
    QSize sizeHint() const override { return {4 + 16 + 2 + fontMetrics().horizontalAdvance(text()) + 8, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, *this, 6);
        const QColor colour = Theme::secondaryText.of(*this);
        paintCentredLineIcon(painter, LineIcon::chevronBack, 16, QRectF(4, 0, 16, height()), colour);
        painter.setPen(colour);
        painter.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// A checkable tab title: semibold in the text colour over a 2 px bar while
// checked, else in the secondary text colour.
class TabButton final : public QAbstractButton {
public:
    TabButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        // A click on the selected tab keeps it selected.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::bodySemibold());
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()), 6 + fontMetrics().height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, *this, 4);
        // Set on the painter and not on the widget, whose font decides the size hint and would
        // move the neighbouring tab.
        painter.setFont(isChecked() ? Theme::bodySemibold() : Theme::body());
        painter.setPen((isChecked() ? Theme::text : Theme::secondaryText).of(*this));
        painter.drawText(QRect(0, 6, width(), height() - 14), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (isChecked()) painter.fillRect(QRect(0, height() - 2, width(), 2), Theme::text.of(*this));
    }
};

// The picture's place, padded 14 above and 24 at the sides, as high as the
// picture is at its width; lower, the picture keeps its shape, centred.
class PictureSlot final : public QWidget {
public:
    // The picture becomes the slot's child: it goes with the slot, and `update` reaches the slot
    // as the picture's parent.
    explicit PictureSlot(PlayerPicture* picture) : picture_(picture) { picture_->setParent(this); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return 14 + pictureHeight(width - 48); }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    // In a slot 600 wide and 194 high, 180 is left for the picture, which allows 180 * 16 / 9 =
    // 320 of the 552 between the sides; unless `maxPictureWidth` is less, it stands 320 wide at x
    // = 140. A slot lower than its padding gives a height of 0, not a negative one.
    void resizeEvent(QResizeEvent*) override {
        const int high = std::max(height() - 14, 0);
        const int wide = std::min({width() - 48, maxPictureWidth, high * 16 / 9});
        picture_->setGeometry((width() - wide) / 2, 14, wide, high);
    }

private:
    PlayerPicture* picture_;
};

// A 1 px rule under the tabs, over the full width.
class Ruled final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // Starts and ends 24 from the edges, like the tabs and the padded parts.
        QPainter(this).fillRect(QRect(24, height() - 1, width() - 48, 1), Theme::border.of(*this));
    }
};

// The layout has no parent yet: the caller sets it on a widget or adds it to another layout, which
// then owns it.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// `widget` in a holder padded 24 at the sides and `top` above.
QWidget* padded(QWidget* widget, int top = 14) {
    // The holder becomes the widget's parent, with a layout of its own; `update` counts on both
    // when it replaces the player bar.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(24, top, 24, 0);
    layout->addWidget(widget);
    return holder;
}

// Shows the widgets of `layout` at once. A widget added to a shown one
// shows only at the next turn of the event loop, and a frame painted in
// between had the header empty.
void showNow(QLayout& layout) {
    for (int at = 0; at < layout.count(); ++at) {
        if (QWidget* widget = layout.itemAt(at)->widget()) widget->show();
    }
}

}  // namespace

RecordingDetailView::RecordingDetailView(AppModel& model, const std::string& id, QWidget* parent)
    : QWidget(parent),
      model_(model),
      id_(id),
      confirming_(retranscribeConfirmation(*this, model)),
      deleting_(deleteConfirmation(*this, model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName("topBar");
    auto* back = new BackButton(topBar);
    back->setObjectName("back");
    back->setToolTip("Back to the list (Esc)");
    connect(back, &QAbstractButton::clicked, this, [this] { this->back(); });
    backKey_ = bindKey(*back, QKeySequence(Qt::Key_Escape), [this] { this->back(); });
    // One holder for the four buttons, so that `refresh` can hide them together until the
    // recording is loaded.
    actions_ = new QWidget(topBar);
    // In a narrow window the buttons go under the way back, and wrap there.
    auto* actions = new ChipFlow(8, actions_);
    showInFolder_ = new DesignButton("Show in Folder", false, false);
    showInFolder_->setObjectName("showInFolder");
    setButtonIcon(*showInFolder_, LineIcon::folder);
    openVideo_ = new DesignButton(QString::fromStdString(std::string(RecordingText::openVideo)), false, false);
    openVideo_->setObjectName("openVideo");
    openVideo_->setToolTip("Open the video in the default player");
    retranscribe_ = new DesignButton("Transcribe again…", false, false);
    retranscribe_->setObjectName("retranscribe");
    delete_ = new DesignButton("Delete…", false, false);
    delete_->setObjectName("delete");
    for (QPushButton* button : {showInFolder_, openVideo_, retranscribe_, delete_}) actions->addWidget(button);
    auto* top = new BesideOrOver(*topBar, back, actions_, {8, 8});
    top->setContentsMargins(24, 14, 24, 0);
    column->addWidget(topBar);

    // These handlers read the detail at the click and not when they are connected: the model may
    // hold another by then, or none.
    connect(showInFolder_, &QPushButton::clicked, this, [this] {
        if (const auto& detail = model_.detail.get()) model_.services().desktop().reveal(detail->folder);
    });
    connect(openVideo_, &QPushButton::clicked, this, [this] {
        const auto& detail = model_.detail.get();
        if (!detail) return;
        if (const auto video = detail->videoToOpen()) model_.services().desktop().openFile(*video);
    });
    connect(retranscribe_, &QPushButton::clicked, this, [this] {
        const auto& detail = model_.detail.get();
        if (!detail) return;
        // Setting the request brings up the alert; the model is called only when that is
        // confirmed. The summary is the one for a list with this single recording.
        confirming_.request.set(RetranscribeRequest{{detail->id}, model_.retranscribeSummary(std::vector<std::uint64_t>{detail->durationMs})});
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (const auto& detail = model_.detail.get()) deleting_.request.set(DeleteRequest{{detail->id}});
    });

    message_ = new ThemeLabel("", Theme::caption(), Theme::danger, this);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    // The padding is the label's own, so it goes with the label when there is no message.
    message_->setContentsMargins(24, 8, 24, 0);
    column->addWidget(message_);

    playKey_ = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Heard wherever the keyboard is in the window, also in a text field, so `refreshKeys` has to
    // decide when Space is the player's.
    playKey_->setContext(Qt::WindowShortcut);
    connect(playKey_, &QShortcut::activated, this, [this] {
        Player& player = model_.services().player();
        if (player.isPlaying.get()) {
            player.pause();
        } else {
            player.play();
        }
    });

    auto* link = new ViewLink(*this);
    // Generic in its argument because the detail and the error differ in type; `refresh` reads
    // both from the model.
    const auto refreshing = [this](const auto&) { refresh(); };
    link->keep(model_.detail.subscribe(refreshing));
    link->keep(model_.detailError.subscribe(refreshing));
    link->keep(model_.message.subscribe([this](const auto&) { refreshMessage(); }));
    // Jobs, settings and the list of recordings change what may be done and some facts, but not
    // the body, so only those parts are brought up to date.
    const auto busy = [this](const auto&) {
        refreshActions();
        refreshRenameNote();
        if (const auto& detail = model_.detail.get(); detail && phase_ == PagePhase::loaded) refreshFacts(*detail);
    };
    link->keep(model_.running.subscribe(busy));
    link->keep(model_.progress.subscribe(busy));
    link->keep(model_.snapshot.subscribe(busy));
    link->keep(model_.config.subscribe(busy));
    link->keep(model_.recordings.subscribe(busy));
    link->keep(model_.recordingsLoadedAt.subscribe(busy));
    link->keep(editor_.turn.subscribe([this](const auto&) { refreshKeys(); }));
    // `open` remembers whether a rename was open at the last call. Typing sets `renaming` at every
    // edit; going from none to "A" builds the header again, while "A" to "Ab" does not.
    link->keep(rename_.renaming.subscribe([this, open = false](const std::optional<std::string>& now) mutable {
        if (std::exchange(open, now.has_value()) != now.has_value() && phase_ == PagePhase::loaded) {
            if (const auto& detail = model_.detail.get()) update(*detail);
        }
        refreshKeys();
    }));
    link->keep(tab_.subscribe([this](Tab) { showTab(); }));
    // Kept in the model until this page hides: a page that never showed leaves it there.
    if (const auto kept = model_.pageDrafts.find(id_); kept != model_.pageDrafts.end()) {
        // Restored before the first `refresh`, so that the body is built with the open turn or
        // title already in it.
        if (kept->second.turn) editor_.restore(*kept->second.turn);
        if (kept->second.title) rename_.restore(*kept->second.title);
        const std::optional<PageField> focus = returningFocus(kept->second);
        // At most one of the two fields had the keyboard and gets it back; the title waits for
        // `showEvent`.
        editor_.takesFocus = focus == PageField::turn;
        titleTakesFocus_ = focus == PageField::title;
    }
    refreshMessage();
    // Comes last because it uses the buttons, the message line and both shortcuts made above, and
    // the restored drafts.
    refresh();
}

// Left to QWidget's destructor, the body would be deleted after the page's members, as a base
// class is destroyed last.
RecordingDetailView::~RecordingDetailView() {
    // Its fields go while the editor and the rename they write to still stand.
    delete std::exchange(body_, nullptr);
}

void RecordingDetailView::hideEvent(QHideEvent* event) {
    // Typing is the person's work: it waits in the model for the page made
    // anew. Every way off the page hides it first, also a pane or a window
    // that goes later than the next page comes.
    const PageDraft left{editor_.draft(), rename_.draft(), focusedField()};
    // An empty draft removes the entry, so that an edit saved or cancelled since the last visit
    // does not open again on the next one.
    if (left.empty()) {
        model_.pageDrafts.erase(id_);
    } else {
        model_.pageDrafts[id_] = left;
    }
    QWidget::hideEvent(event);
}

void RecordingDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the boxes inside, which show first. A field made once the page
    // shows takes the keyboard as it is made.
    if (std::exchange(titleTakesFocus_, false) && renameField_) renameField_->setFocus(Qt::OtherFocusReason);
}

std::optional<PageField> RecordingDetailView::focusedField() const {
    // The window's record: the page may go while an alert has the keyboard.
    QWidget* focused = windowFocus(*this);
    // Has to come before the comparison below: `renameField_` is null while no rename is open and
    // would match a null focus.
    if (!focused) return std::nullopt;
    if (focused == renameField_) return PageField::title;
    // There is no list while the summary is shown, so an open turn has no field on the page then
    // and does not count.
    if (const auto& turn = editor_.turn.get(); turn && list_) {
        const TurnRow* row = list_->rowOf(*turn);
        if (row && row->editorView() && row->editorView()->isAncestorOf(focused)) return PageField::turn;
    }
    return std::nullopt;
}

void RecordingDetailView::back() { model_.closeRecording(); }

void RecordingDetailView::select(Tab tab) { tab_.set(tab); }

void RecordingDetailView::refreshMessage() {
    const auto& message = model_.message.get();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    message_->setVisible(message.has_value());
}

// A page loaded before and after is updated in place, which keeps its fields and its list; a new
// phase, or a page without a body, gets a new body; a page that is still loading keeps the one it
// has.
void RecordingDetailView::refresh() {
    const auto& detail = model_.detail.get();
    // The code below relies on the answer: `loaded` has to mean that there is a detail, and
    // `error` that there is an error text, as both are dereferenced.
    const PagePhase now = pagePhase(detail, model_.detailError.get(), id_);
    if (now == PagePhase::loaded && phase_ == PagePhase::loaded && body_) {
        update(*detail);
    } else if (now != phase_ || !body_) {
        // Set before the body is built, since `build` ends in `showTab`, which does nothing unless
        // the phase is `loaded`.
        phase_ = now;
        // The tracker and these pointers go before the body does. Other methods test the pointers
        // for null to learn what is on the page, so none of them may be left naming a deleted
        // widget.
        tracker_.reset();
        header_ = nullptr;
        renameField_ = nullptr;
        renameSave_ = nullptr;
        renameNote_ = nullptr;
        picture_ = nullptr;
        playerBar_ = nullptr;
        tabs_ = nullptr;
        list_ = nullptr;
        summary_ = nullptr;
        delete std::exchange(body_, nullptr);
        if (now == PagePhase::loaded) {
            build(*detail);
        } else if (now == PagePhase::error) {
            auto* error =
                new ThemeLabel(QString::fromStdString(*model_.detailError.get()), Theme::body(), Theme::secondaryText);
            error->setObjectName("detailError");
            error->setAlignment(Qt::AlignCenter);
            error->setWordWrap(true);
            body_ = error;
        } else {
            auto* loading = new QProgressBar;
            loading->setObjectName("loading");
            // A range from 0 to 0 makes Qt show a busy indicator instead of a share done.
            loading->setRange(0, 0);
            loading->setTextVisible(false);
            loading->setFixedWidth(120);
            body_ = new QWidget;
            auto* centre = new QVBoxLayout(body_);
            centre->addWidget(loading, 0, Qt::AlignCenter);
        }
        // The stretch gives the body the height left under the top bar and the message.
        static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
    }
    phase_ = now;
    actions_->setVisible(phase_ == PagePhase::loaded);
    refreshActions();
    refreshKeys();
}

// Makes the parts in the order they stand in the column, then lets `update` fill them and
// `showTab` add the content below. `update` needs the header, the picture, the bar and the
// tracker, so it cannot run sooner.
void RecordingDetailView::build(const LocalRecordingDetail& detail) {
    body_ = new QWidget;
    // The picture's least height gets 14 more for the padding that its slot includes above it.
    auto* column = new PageColumn(leastPictureHeight + 14, leastContentHeight, body_);

    header_ = new QWidget;
    header_->setObjectName("header");
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    column->addPart(padded(header_));

    picture_ = new PlayerPicture(model_.services().player());
    picture_->setObjectName("picture");
    picture_->setAccessibleName("Video");
    column->addPicture(new PictureSlot(picture_));

    // Remembered so that `update` can tell when the audio file has come or gone.
    playerAvailable_ = detail.audio.has_value();
    playerBar_ = new PlayerBar(model_.services().player(), playerAvailable_, std::string(DetailText::audioMissing));
    column->addPart(padded(playerBar_));
    // `activeTurn_` is what the tracker and the transcript list have in common: `showTab` hands it
    // to the list.
    tracker_ = std::make_unique<ActiveTurnTracker>(model_.services().player(), detail.turns, activeTurn_);

    tabs_ = new Ruled;
    auto* tabs = row(20);
    tabs->setContentsMargins(24, 12, 24, 0);
    for (const auto& [title, each] : {std::pair{"Transcript", Tab::transcript}, std::pair{"Summary", Tab::summary}}) {
        const Tab tab = each;
        // Qt makes auto-exclusive buttons a group by their parent, so both tabs need the same one.
        auto* button = new TabButton(title, tabs_);
        // `showTab` tells the tabs apart by these names.
        button->setObjectName(tab == Tab::transcript ? "transcriptTab" : "summaryTab");
        connect(button, &QAbstractButton::clicked, this, [this, tab] { select(tab); });
        tabs->addWidget(button);
    }
    tabs->addStretch();
    tabs_->setLayout(tabs);
    column->addPart(tabs_);
    update(detail);
    showTab();
}

// Takes a new detail into a body that stays. It also runs when a rename opens or closes, to
// exchange the title for the field or back.
void RecordingDetailView::update(const LocalRecordingDetail& detail) {
    buildHeader(detail);
    const bool pictured = detail.media().picture;
    // Hides the slot and not just the picture, so that a recording without video leaves no padding
    // behind.
    picture_->parentWidget()->setVisible(pictured);
    // The bar is told once, at its making, whether there is audio, so a change needs a new bar.
    if (playerAvailable_ != detail.audio.has_value()) {
        playerAvailable_ = detail.audio.has_value();
        auto* bar = new PlayerBar(model_.services().player(), playerAvailable_, std::string(DetailText::audioMissing));
        // replaceWidget hands back the layout item of the old bar, which is the caller's to
        // delete; the bar itself is left alone by it and is deleted on the next line.
        delete playerBar_->parentWidget()->layout()->replaceWidget(playerBar_, bar);
        delete std::exchange(playerBar_, bar);
    }
    tracker_->setTurns(detail.turns);
    if (list_) list_->setDetail(detail);
    // The list takes the new detail in place; the summary is deleted by `showTab` and made again
    // from it.
    if (summary_) showTab();
}

// Builds the header anew at each call, except for the box of an open rename, which stays as it is.
void RecordingDetailView::buildHeader(const LocalRecordingDetail& detail) {
    const QString title = QString::fromStdString(pageTitle(detail));
    // The field keeps its focus and typing across reloads: it is made only
    // when a rename opens.
    const bool renaming = rename_.renaming.get().has_value();
    auto* layout = static_cast<QVBoxLayout*>(header_->layout());
    // False when a rename has just opened: the title row is still there, no field has been made,
    // and everything goes.
    const bool keepField = renaming && renameField_;
    // The rename box is item 0. With box, facts and speakers in the layout, item 1 is taken twice
    // and the box remains.
    while (layout->count() > (keepField ? 1 : 0)) {
        QLayoutItem* item = layout->takeAt(keepField ? 1 : 0);
        // A layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    if (!renaming) {
        // The field, its button and its note went with the box above, and other methods test these
        // pointers.
        renameField_ = nullptr;
        renameSave_ = nullptr;
        renameNote_ = nullptr;
        auto* titleRow = new QWidget;
        auto* line = row(8);
        titleRow->setLayout(line);
        // As wide as the header leaves beside the button, on a second line
        // only where one does not fit; a longer title ends in "…" there and
        // shows whole in the tooltip.
        auto* label = new ClampedText(title, textFont(20, QFont::DemiBold), Theme::text, 2);
        label->setObjectName("title");
        label->setCursor(Qt::PointingHandCursor);
        // The click arrives in `eventFilter`, which knows the label by its object name.
        label->installEventFilter(this);
        line->addWidget(label);
        auto* pencil = new IconButton(LineIcon::edit, 15, Theme::secondaryText);
        pencil->setObjectName("renameButton");
        pencil->setToolTip("Rename");
        pencil->setAccessibleName("Rename");
        connect(pencil, &QAbstractButton::clicked, this, [this] { startRename(); });
        line->addWidget(pencil, 0, Qt::AlignVCenter);
        line->addStretch();
        layout->addWidget(titleRow);
    } else if (!renameField_) {
        auto* box = new QWidget;
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* line = row(8);
        renameField_ = new QLineEdit(QString::fromStdString(*rename_.renaming.get()));
        // Set before the signal below is connected, so putting the cursor back is not recorded as
        // a move.
        if (rename_.cursor) renameField_->setCursorPosition(*rename_.cursor);
        connect(renameField_, &QLineEdit::cursorPositionChanged, this,
                [this](int, int now) { rename_.cursor = now; });
        renameField_->setObjectName("renameField");
        renameField_->setPlaceholderText("Name");
        renameField_->setAccessibleName("Name");
        renameField_->setFont(textFont(20, QFont::DemiBold));
        // textEdited comes from the person's typing and not from setText. The check keeps an edit
        // from opening a rename that is already closed, as setting a value is what makes one open.
        connect(renameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (rename_.renaming.get()) rename_.renaming.set(text.toStdString());
        });
        submitOnReturn(*renameField_, [this] { rename_.save(model_); });
        line->addWidget(renameField_, 1);
        auto* cancel = new DesignButton("Cancel", false, false);
        cancel->setObjectName("renameCancel");
        connect(cancel, &QPushButton::clicked, this, [this] { rename_.close(); });
        bindKey(*cancel, QKeySequence(Qt::Key_Escape), [this] { rename_.close(); });
        line->addWidget(cancel);
        renameSave_ = new DesignButton("Save", true, false);
        renameSave_->setObjectName("renameSave");
        connect(renameSave_, &QPushButton::clicked, this, [this] { rename_.save(model_); });
        line->addWidget(renameSave_);
        stack->addLayout(line);
        renameNote_ = detailLabel({});
        renameNote_->setObjectName("renameNote");
        renameNote_->setWordWrap(true);
        stack->addWidget(renameNote_);
        layout->addWidget(box);
        // The subscriptions refresh the note only at the next change, so a new box has to ask for
        // its first state.
        refreshRenameNote();
        renameField_->setFocus();
    }

    facts_ = new QWidget;
    facts_->setObjectName("facts");
    // Wrapped between the facts, never inside one.
    facts_->setLayout(new ChipFlow(14, 4));
    // Emptied so that `refreshFacts` sees a difference and fills the new, empty row even when the
    // facts are the same as before.
    shownFacts_.clear();
    refreshFacts(detail);
    layout->addWidget(facts_);

    if (detail.speakers.empty()) {
        showNow(*layout);
        return;
    }
    auto* speakers = new QWidget;
    speakers->setObjectName("speakers");
    auto* flow = new ChipFlow(6, speakers);
    auto* label = detailLabel("Speakers");
    label->setFont(Theme::body());
    label->setContentsMargins(0, 0, 6, 0);
    label->setFixedHeight(26);
    flow->addWidget(label);
    for (const auto& speaker : detail.speakers) flow->addWidget(new SpeakerChip(speaker, model_));
    layout->addWidget(speakers);
    showNow(*layout);
}

// Called at every progress change, so the labels are made again only when the facts differ from
// those shown.
void RecordingDetailView::refreshFacts(const LocalRecordingDetail& detail) {
    // The time the list was loaded serves as the present; the clock stands in until there has been
    // a load.
    const PageHeader shown =
        pageHeader(detail, model_.recordings.get(), model_.progress.get(),
                   model_.recordingsLoadedAt.get().value_or(WallClock::system().now()), TimeZone::current());
    if (!facts_ || shown.facts == shownFacts_) return;
    shownFacts_ = shown.facts;
    QLayout* line = facts_->layout();
    // takeAt gives null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = line->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const HeaderFact& fact : shownFacts_) {
        line->addWidget(new ThemeLabel(QString::fromStdString(fact.text), Theme::equalDigits(Theme::body()),
                                       themeColor(fact.tint)));
    }
    showNow(*line);
}

bool RecordingDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == "title") {
        startRename();
        // Ends the event here, so that the label does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingDetailView::startRename() {
    if (const auto& detail = model_.detail.get()) rename_.start(*detail);
    // Opening a rename makes the field through the subscription to `renaming`; when one was open
    // already, this brings the keyboard back to it.
    if (renameField_) renameField_->setFocus();
}

void RecordingDetailView::showTab() {
    // `tab_` can change while the page is loading or shows an error; `build` calls this again once
    // there are tabs.
    if (phase_ != PagePhase::loaded || !tabs_) return;
    const auto& detail = *model_.detail.get();
    for (auto* button : tabs_->findChildren<QAbstractButton*>()) {
        // Qt ignores unchecking the checked button of an exclusive group, but checking the other
        // one unchecks it, so the loop ends right in either direction.
        button->setChecked((button->objectName() == "summaryTab") == (tab_.get() == Tab::summary));
    }
    auto* column = static_cast<PageColumn*>(body_->layout());
    // The summary is made anew at each call, also for the same tab, which is how `update` gets a
    // new detail into it.
    delete std::exchange(summary_, nullptr);
    if (tab_.get() == Tab::summary) {
        delete std::exchange(list_, nullptr);
        summary_ = new SummaryView(detail, model_);
        column->addContent(summary_);
    } else if (!list_) {
        // The editor belongs to the page, so a turn being edited outlasts the list that a visit to
        // the summary deletes.
        list_ = new TranscriptList(detail, activeTurn_, editor_, model_);
        column->addContent(list_);
    }
}

void RecordingDetailView::refreshActions() {
    const auto& detail = model_.detail.get();
    // The model may have dropped its detail before the phase here has followed, so both are
    // tested.
    if (phase_ != PagePhase::loaded || !detail) return;
    const PageActions shown =
        pageActions(*detail, model_.retranscribeUnavailableReason(), model_.coordinator() != nullptr,
                    model_.busyExplanation(DetailText::Action::remove));
    // Opening the video is hidden where it does not apply; the other two stay in sight, disabled
    // when they cannot run, with a tooltip that is set along with that state.
    openVideo_->setVisible(shown.openVideo);
    retranscribe_->setEnabled(shown.retranscribeEnabled);
    retranscribe_->setToolTip(QString::fromStdString(shown.retranscribeHelp));
    delete_->setEnabled(shown.deleteEnabled);
    delete_->setToolTip(QString::fromStdString(shown.deleteHelp));
}

void RecordingDetailView::refreshRenameNote() {
    // One test serves for the Save button too, as the two are made and cleared together.
    if (!renameNote_) return;
    const auto& config = model_.config.get();
    // Settings not loaded yet count as not renaming folders.
    const RenameNote shown = renameNote(model_.busyExplanation(DetailText::Action::save),
                                        config && config->settings.processing.renameFolders);
    renameSave_->setEnabled(shown.canSave);
    renameNote_->setText(QString::fromStdString(shown.note));
}

// Runs when a turn or a rename opens or closes and at each `refresh`. Escape is also bound to the
// rename's Cancel button, and Space is a character in both fields, so the page's own shortcuts
// depend on what is being edited.
void RecordingDetailView::refreshKeys() {
    const bool editing = editor_.turn.get().has_value();
    const bool renaming = rename_.renaming.get().has_value();
    backKey_->setEnabled(backKeyActive(editing, renaming));
    playKey_->setEnabled(playKeyActive(editing, renaming, model_.detail.get()));
}

}  // namespace ruvel
