#include "Settings/KeyTermsEditor.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"
#include "Theme/Theme.h"
#include "Views/PlainTextField.h"

namespace ruvel {

namespace {

constexpr qreal radius = 6;

}  // namespace

KeyTermsEditor::KeyTermsEditor(QWidget* parent)
    : QWidget(parent), editor_(new PlainTextField), placeholder_(new QLabel("one per line", this)) {
    setFixedSize(240, 68);
    setAccessibleName("Key terms");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 5, 3, 5);
    editor_->setFont(Theme::body());
    editor_->setFrameShape(QFrame::NoFrame);
    // Its own background hidden: the box behind shows through.
    QPalette clear = editor_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(clear);
    editor_->setAccessibleName("Key terms");
    // A term holds no tab: Tab goes on to the next control.
    editor_->setTabChangesFocus(true);
    editor_->installEventFilter(this);
    layout->addWidget(editor_);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->move(8, 5);
    placeholder_->resize(width() - 16, placeholder_->sizeHint().height());
    followScheme();
    // Qt tells some edits twice (a deletion also as a change of format): the text tells them apart.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        followText();
        std::string now = editor_->toPlainText().toStdString();
        if (now == text_) return;
        text_ = std::move(now);
        edited(text_);
    });
    followText();
}

void KeyTermsEditor::showText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    editor_->setPlainText(QString::fromStdString(text));
}

void KeyTermsEditor::followText() {
    // Any character at all, a blank or a line break too, hides it.
    placeholder_->setVisible(editor_->document()->isEmpty());
    placeholder_->raise();
}

void KeyTermsEditor::followScheme() {
    QPalette own = placeholder_->palette();
    QColor color = Theme::secondaryText.in(schemeOf(palette()));
    color.setAlphaF(0.7f);
    own.setColor(QPalette::WindowText, color);
    placeholder_->setPalette(own);
}

void KeyTermsEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) followScheme();
    QWidget::changeEvent(event);
}

bool KeyTermsEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void KeyTermsEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    painter.fillPath(roundedRect(shape, radius), Theme::controlBackground.of(*this));
    strokeInside(painter, shape, radius, Theme::controlBorder.of(*this));
    // As a text field shows it: however the focus came.
    if (editor_->hasFocus()) paintFocusRing(painter, shape, radius, schemeOf(palette()));
}

}  // namespace ruvel
