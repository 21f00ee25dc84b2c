/*
 * Shows one transcript turn and turns clicks, keys and the context menu into playback, editing or
 * a change of the text. bind() stores the turn with its detail and speaker, fills the header and
 * the text, and ends in refresh(), which has turnRowState() work out the view that showState()
 * then puts on the widgets. bind() must come before refresh(), a hover or a click, as they follow
 * the detail pointer it sets. Opening the editor only tells the TurnEditor; the row swaps its text
 * for the editor view at its next refresh().
 */
#include "Detail/TurnRow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Detail/ClampedText.h"
#include "Detail/PlainButton.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SpeakerNamingState.h"
#include "Detail/ThemeTint.h"
#include "Detail/TurnEditorView.h"
#include "Theme/FocusRing.h"
#include "Theme/LineIconView.h"
#include "Theme/QtText.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

namespace {

constexpr double textSize = 13.5;

// "edited" in 11 px, outlined.
class EditedMark final : public QWidget {
public:
    explicit EditedMark(QWidget* parent) : QWidget(parent) {
        setFont(textFont(11));
        // Measured after the font is set, as both sides come from its metrics: 5 px free on either
        // side of the word, 1 px above and below.
        setFixedSize(fontMetrics().horizontalAdvance("edited") + 10, fontMetrics().height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeInside(painter, rect(), 4, Theme::border.of(*this));
        painter.setPen(Theme::secondaryText.of(*this));
        painter.drawText(rect(), Qt::AlignCenter, "edited");
    }
};

// The Edit button: the edit icon and "Edit" on a control-coloured field.
class EditButton final : public QAbstractButton {
public:
    explicit EditButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("edit");
        setText("Edit");
        setFont(Theme::caption());
        setCursor(Qt::PointingHandCursor);
        // No layout places this button, so it takes its size here, once the text and font that
        // sizeHint() measures are set.
        resize(sizeHint());
    }
    // Left edge 8, icon 12, gap 4, text, right edge 8: a text 30 px wide gives 62. paintEvent()
    // draws to the same numbers, the icon at 8 and the text from 24, so they change together.
    QSize sizeHint() const override { return {8 + 12 + 4 + fontMetrics().horizontalAdvance(text()) + 8, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(rect(), 5), Theme::controlBackground.of(*this));
        strokeInside(painter, rect(), 5, Theme::controlBorder.of(*this));
        paintFocusRing(painter, *this, 5);
        paintLineIcon(painter, LineIcon::edit, QRectF(8, 5, 12, 12), Theme::secondaryText.of(*this));
        painter.setPen(Theme::text.of(*this));
        painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The turn's selectable text, as tall as its lines at the width it is given.
// Its own size hints would lay the text out at other widths as well, which
// is most of the cost of making a row: it only asks for one line's height.
// The height at a width is kept until the text or the font changes, as the
// row's layout, the list's measuring and its placing all ask for it.
class TurnText final : public QLabel {
public:
    explicit TurnText(QWidget* parent) : QLabel(parent) {
        setWordWrap(true);
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Setting the same text again returns early and so keeps the measured height.
    void setTurnText(const QString& text) {
        if (text == this->text()) return;
        setText(text);
        measuredWidth_ = -1;
    }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    // The height at a width as measured before for the same text.
    void assume(TextMeasure measure) {
        // Taken unchecked, so it must belong to the same text and font, and come after
        // setTurnText(), which drops the measure when the text differs.
        measuredWidth_ = measure.width;
        measuredHeight_ = measure.height;
    }
    TextMeasure measure() const { return {measuredWidth_, measuredHeight_}; }
    // Remembers one width only: asking for 400, 400 and 380 lays the text out twice, and going
    // back to 400 does so a third time.
    int heightForWidth(int width) const override {
        if (width != measuredWidth_) {
            measuredHeight_ = QLabel::heightForWidth(width);
            measuredWidth_ = width;
        }
        return measuredHeight_;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) measuredWidth_ = -1;
        QLabel::changeEvent(event);
    }

private:
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

// The turn's text 3 px apart between lines, with its spaces and line breaks.
QString shown(const std::string& text, const QFont& font) {
    const int line = QFontMetrics(font).lineSpacing() + 3;
    // Escaped, as the label reads rich text and would take an angle bracket in a turn for markup.
    // The turn's text is filled in last, so a %1 inside it stays as it is.
    return QString("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
        .arg(line)
        .arg(qt(text).toHtmlEscaped());
}

}  // namespace

TurnRow::TurnRow(TurnEditor& editor, AppModel& model, QWidget* parent)
    : QWidget(parent), editor_(editor), model_(model) {
    // A stop of Tab before the controls in it; a click plays and leaves the focus.
    setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(3);
    header_ = new QWidget(this);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    time_ = new ThemeLabel({}, Theme::equalDigits(Theme::caption()), Theme::secondaryText, header_);
    time_->setObjectName("time");
    // Takes no click: a click on it is a click on the row.
    plainLabel_ = new ClampedText({}, Theme::bodySemibold(), Theme::secondaryText, 1, header_);
    plainLabel_->setObjectName("label");
    speakerButton_ = new PlainButton({}, Theme::bodySemibold(), Tint::secondaryText, header_);
    speakerButton_->setObjectName("speaker");
    // The maker of the content reads speaker_ when it runs, not now, so a pooled row names the
    // speaker it is bound to then. It needs a speaker, which holds because the button shows only
    // when one is known.
    naming_ = new Popover(*speakerButton_, [this] {
        return new SpeakerNamePopover(*speaker_, model_, [this] { naming_->shown.set(false); });
    });
    QObject::connect(speakerButton_, &QAbstractButton::clicked, this, [this] { naming_->shown.set(true); });
    edited_ = new EditedMark(header_);
    edited_->setObjectName("edited");
    playing_ = new LineIconView(LineIcon::playing, 14, Theme::accent, header_);
    playing_->setObjectName("playing");
    playing_->setAccessibleName("Playing");
    // Left to right. The plain label and the button stand for each other, as showState() shows
    // just one of them.
    for (QWidget* item : std::initializer_list<QWidget*>{time_, plainLabel_, speakerButton_, edited_, playing_})
        line->addWidget(item);
    line->addStretch(1);
    column->addWidget(header_);

    text_ = new TurnText(this);
    text_->setObjectName("text");
    text_->setFont(textFont(textSize));
    // The label uses the mouse itself for selecting, so the row learns of clicks on the text
    // through eventFilter().
    text_->installEventFilter(this);
    column->addWidget(text_);

    // Kept out of the column, so that showing it on hover covers the header's end and moves
    // nothing.
    edit_ = new EditButton(this);
    QObject::connect(static_cast<QAbstractButton*>(edit_), &QAbstractButton::clicked, this,
                     [this] { editor_.open(turn_); });
    edit_->hide();
    // Its help names the speaker whole while the name is elided; once every
    // part is made, as the filter looks at them.
    speakerButton_->installEventFilter(this);
}

void TurnRow::bind(const LocalRecordingDetail& detail, const Transcript::Turn& turn,
                   const LocalRecordingDetail::Speaker* speaker, std::optional<std::int64_t> activeTurn) {
    // Compared before the fields below are overwritten. Binding the same turn of the same detail
    // again leaves the popover and the hover as they are.
    const bool same = detail_ == &detail && turn_.id == turn.id;
    if (!same) {
        naming_->shown.set(false);
        hovered_ = false;
    }
    detail_ = &detail;
    turn_ = turn;
    speaker_ = speaker;
    time_->setText(qt(Transcript::hms(turn_.start)));
    plainLabel_->setText(qt(turn_.label));
    speakerButton_->setText(qt(turn_.label));
    // Runs once the button has its new text, as the help compares that text's size hint with the
    // width.
    showNameHelp();
    static_cast<TurnText*>(text_)->setTurnText(shown(turn_.text, text_->font()));
    state_ = {};
    refresh(activeTurn);
}

TextMeasure TurnRow::textMeasure() const { return static_cast<const TurnText*>(text_)->measure(); }

void TurnRow::assumeTextMeasure(TextMeasure measure) {
    // A width of -1 means nothing was measured and is ignored, so it can't wipe out a measure the
    // row has. With {400, 63} the next question for width 400 is answered 63 without a layout.
    if (measure.width >= 0) static_cast<TurnText*>(text_)->assume(measure);
}

void TurnRow::refresh(std::optional<std::int64_t> activeTurn) {
    // Kept so that a change of hover can refresh the row without being told the active turn again.
    activeTurn_ = activeTurn;
    showState(turnRowState(*detail_, turn_, speaker_,
                           {activeTurn_, editor_.turn.get(), model_.running.get().has_value(), hovered_}));
}

void TurnRow::showState(const TurnRowState& state) {
    const TurnRowState before = std::exchange(state_, state);
    plainLabel_->setVisible(!state_.nameable);
    speakerButton_->setVisible(state_.nameable);
    speakerButton_->setTint(state_.labelTint);
    edited_->setVisible(state_.edited);
    playing_->setVisible(state_.active);
    edit_->setVisible(state_.editButton);
    if (state_.editButton) {
        // Placed at each showing and not only on a resize, as it is centred on the header, whose
        // height can change while the row's size stays.
        placeEditButton();
        edit_->raise();
    }
    // Made only when there is none, so a refresh while the turn is open keeps the view already in
    // use.
    if (state_.editing && !editorView_) {
        editorView_ = new TurnEditorView(editor_, model_, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(editorView_);
        text_->hide();
        editorView_->show();
    } else if (!state_.editing && editorView_) {
        // The member is null before the view's destructor runs, so nothing reaches a
        // half-destroyed view through it.
        delete std::exchange(editorView_, nullptr);
        text_->show();
    }
    if (before.active != state_.active) update();
}

void TurnRow::placeEditButton() {
    // 12 and 9 are the column's right and top margins. In a row 400 wide, a 60 by 22 button over a
    // header 18 high goes to x 328 and y 7, 2 px above the header's top.
    edit_->move(width() - 12 - edit_->width(), 9 + (header_->height() - edit_->height()) / 2);
}

// Built from the state last shown; its items don't follow later changes. The caller owns the menu.
std::unique_ptr<QMenu> TurnRow::contextMenu() {
    auto menu = std::make_unique<QMenu>();
    QAction* edit = menu->addAction("Edit", this, [this] { editor_.open(turn_); });
    edit->setEnabled(state_.editEnabled);
    if (state_.revert) {
        // The action holds its own copy of the unedited text, as a refresh while the menu is open
        // replaces state_.
        QAction* revert = menu->addAction("Revert", this, [this, text = *state_.revert] {
            model_.edit(RecordingChange::turnText(turn_.baseTurns, text));
        });
        revert->setEnabled(state_.revertEnabled);
    }
    return menu;
}

void TurnRow::clicked() {
    const std::optional<double> from = playsFrom(turn_, editor_.turn.get(), detail_->audio.has_value());
    if (!from) return;
    Player& player = model_.services().player();
    // The seek comes first, so that playing begins at the turn's start.
    player.seek(*from);
    player.play();
}

void TurnRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (state_.active) painter.fillPath(roundedRect(rect(), 8), Theme::sidebar.of(*this));
    paintFocusRing(painter, *this, 8);
}

void TurnRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button hangs on the row's right edge and has no layout to move it.
    placeEditButton();
}

void TurnRow::enterEvent(QEnterEvent* event) {
    // Set before refresh(), which reads it to decide on the Edit button.
    hovered_ = true;
    refresh(activeTurn_);
    QWidget::enterEvent(event);
}

void TurnRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    refresh(activeTurn_);
    QWidget::leaveEvent(event);
}

// The keypad's Enter carries the keypad modifier, which is masked out; with Ctrl, Shift or another
// modifier the key goes on to QWidget.
void TurnRow::keyPressEvent(QKeyEvent* event) {
    // Return or Enter on the focused row does what a click on it does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TurnRow::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here too.
    if (event->button() == Qt::LeftButton) event->accept();
}

void TurnRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    // A press dragged off the row and released outside plays nothing.
    if (rect().contains(event->position().toPoint())) clicked();
}

// exec() returns once the menu is closed, and the temporary that owns the menu lives until then.
void TurnRow::contextMenuEvent(QContextMenuEvent* event) { contextMenu()->exec(event->globalPos()); }

void TurnRow::showNameHelp() {
    // Elided means the layout gave the button less than it asks for, such as 80 px of 120. The
    // answer changes with the width, so eventFilter() asks again on each resize of the button.
    const bool elided = speakerButton_->width() < speakerButton_->sizeHint().width();
    speakerButton_->setToolTip(plainToolTip(qt(nameHelp(turn_.label, elided))));
}

bool TurnRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == speakerButton_ && event->type() == QEvent::Resize) showNameHelp();
    // A click on the text that selects nothing is a click on the row.
    if (watched == text_ && event->type() == QEvent::MouseButtonPress) {
        // In the text's own coordinates, as is the release it is compared with.
        pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (watched == text_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // With a drag distance of 10, a release 4 px across and 3 down from the press counts 7 and
        // is a click; 8 and 5 count 13 and are not.
        if (release->button() == Qt::LeftButton && !text_->hasSelectedText() &&
            (release->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
            clicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ruvel
