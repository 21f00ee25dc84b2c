#include "Detail/TurnEditorView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Detail/ThemeTint.h"
#include "Theme/DesignButton.h"
#include "Theme/LineIconView.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"
#include "Views/Keyboard.h"
#include "Views/PlainTextField.h"
#include "Views/ViewLink.h"
#include "Views/WindowFocus.h"

namespace ruvel {

namespace {

constexpr int leastHeight = 66;
// The field's padding around the text.
constexpr QMargins padding(3, 5, 3, 5);

// A frameless text box as tall as its wrapped lines, on a transparent ground.
class GrowingText final : public PlainTextField {
public:
    explicit GrowingText(QWidget* parent) : PlainTextField(parent) {
        setFrameShape(QFrame::NoFrame);
        setFont(textFont(13.5));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Its own background hidden: the field drawn behind shows through.
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        setAccessibleName("Text of the turn");
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        PlainTextField::resizeEvent(event);
        fit();
    }

private:
    // The lines' height at the present width.
    void fit() {
        qreal lines = 0;
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
            lines += blockBoundingRect(block).height();
        const int wanted = int(std::ceil(lines + 2 * document()->documentMargin()));
        setFixedHeight(std::max(leastHeight - padding.top() - padding.bottom(), wanted));
    }
};

// The rounded field behind the text, with an accent edge.
class Field final : public QWidget {
public:
    explicit Field(QWidget* parent) : QWidget(parent) {
        auto* inside = new QVBoxLayout(this);
        inside->setContentsMargins(padding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(rect(), 6), Theme::controlBackground.of(*this));
        strokeInside(painter, rect(), 6, Theme::accent.of(*this));
    }
};

}  // namespace

TurnEditorView::TurnEditorView(TurnEditor& editor, AppModel& model, QWidget* parent)
    : QWidget(parent), editor_(editor), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* field = new Field(this);
    field->setObjectName("field");
    text_ = new GrowingText(field);
    text_->setObjectName("text");
    showText(editor_.text.get());
    field->layout()->addWidget(text_);
    column->addWidget(field);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    busyLine_ = new QWidget(this);
    auto* busyRow = new QHBoxLayout(busyLine_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(6);
    busyRow->addWidget(new LineIconView(LineIcon::info, 14, Theme::secondaryText, busyLine_), 0, Qt::AlignTop);
    busy_ = detailLabel({}, busyLine_);
    busy_->setObjectName("busy");
    busy_->setWordWrap(true);
    busyRow->addWidget(busy_, 1);
    buttons->addWidget(busyLine_, 1);
    buttons->addStretch(0);
    auto* cancel = new DesignButton("Cancel", false, false, this);
    cancel->setObjectName("cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { editor_.close(); });
    bindKey(*cancel, Qt::Key_Escape, [this] { editor_.close(); });
    buttons->addWidget(cancel);
    save_ = new DesignButton("Save", true, false, this);
    save_->setObjectName("save");
    QObject::connect(save_, &QPushButton::clicked, this, [this] { editor_.save(model_); });
    bindKey(*save_, QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { editor_.save(model_); });
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Qt tells some edits twice (a deletion also as a change of format); the published value drops repeats.
    QObject::connect(text_, &QPlainTextEdit::textChanged, this,
                     [this] { editor_.text.set(text_->toPlainText().toStdString()); });
    QObject::connect(text_, &QPlainTextEdit::cursorPositionChanged, this,
                     [this] { editor_.cursor = text_->textCursor().position(); });
    react<std::string>(*this, editor_.text, [this](const std::string& now) {
        if (text_->toPlainText().toStdString() != now) showText(now);
        refresh();
    });
    react<std::optional<JobKind>>(*this, model_.running, [this](const auto&) { refresh(); });
    react<std::optional<JobProgress>>(*this, model_.progress, [this](const auto&) { refresh(); });
    refresh();
}

void TurnEditorView::showText(const std::string& now) {
    // Setting the text puts the cursor at its start: the edit's own place is read first.
    const std::optional<int> wanted = editor_.cursor;
    text_->setPlainText(QString::fromStdString(now));
    if (!wanted) return;
    QTextCursor cursor = text_->textCursor();
    cursor.setPosition(std::clamp(*wanted, 0, text_->document()->characterCount() - 1));
    text_->setTextCursor(cursor);
}

void TurnEditorView::refresh() {
    const std::optional<std::string> busy = model_.busyExplanation(DetailText::Action::save);
    busy_->setText(busy ? QString::fromStdString(*busy) : QString());
    busyLine_->setVisible(busy.has_value());
    const bool canSave = editor_.canSave(model_);
    // A focused Save that turns disabled (clicked, its job now runs) would
    // hand the focus on to the next stop, a row further down, and the list
    // would scroll there: the text keeps it.
    if (!canSave && windowFocus(*save_) == save_) text_->setFocus(Qt::OtherFocusReason);
    save_->setEnabled(canSave);
}

void TurnEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window shown again (restored, on another desktop) gives the keyboard
    // back to the control that had it, which may be the title's field.
    if (event->spontaneous()) return;
    if (std::exchange(editor_.takesFocus, true)) text_->setFocus(Qt::OtherFocusReason);
}

}  // namespace ruvel
