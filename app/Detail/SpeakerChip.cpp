/*
 * Draws a speaker as a rounded button and ties its click to the naming popover. The popover's
 * `shown` flag is the state they share: a click sets it, the popover's content clears it through
 * the callback it is given, and each change repaints the chip, whose border depends on it. The
 * label is measured in the constructor and after a font change, and the layout methods read that
 * stored width.
 */
#include "Detail/SpeakerChip.h"

#include <QEvent>
#include <QPainter>

#include "Detail/PlainButton.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SpeakerNamingState.h"
#include "Detail/ThemeTint.h"
#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

SpeakerChip::SpeakerChip(LocalRecordingDetail::Speaker speaker, AppModel& model, QWidget* parent)
    : QAbstractButton(parent), speaker_(std::move(speaker)) {
    setObjectName("speakerChip");
    setText(QString::fromStdString(speaker_.label));
    setFont(Theme::body());
    // Measured once the text and font are set, since the width depends on both.
    labelWidth_ = textWidth(font(), text());
    // A flow narrows a chip wider than the page, which then elides its label.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(QString::fromStdString(nameHelp(speaker_.label, false)));
    setCursor(Qt::PointingHandCursor);
    // The model is captured by reference, so it has to outlive the chip.
    naming_ = new Popover(*this, [this, &model] {
        return new SpeakerNamePopover(speaker_, model, [this] { naming_->shown.set(false); });
    });
    naming_->keep(naming_->shown.subscribe([this](const bool&) { update(); }));
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { naming_->shown.set(true); });
}

// The 20 is the 10 of padding that paintEvent leaves at each side: a label 60 wide asks for 80.
QSize SpeakerChip::sizeHint() const { return {labelWidth_ + 20, 26}; }

QSize SpeakerChip::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 20, 26}; }

void SpeakerChip::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        labelWidth_ = textWidth(font(), text());
        updateGeometry();
    }
}

void SpeakerChip::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // With a hint of 80, a width of 70 puts the whole label in the help.
    setToolTip(plainToolTip(QString::fromStdString(nameHelp(speaker_.label, width() < sizeHint().width()))));
}

void SpeakerChip::paintEvent(QPaintEvent*) {
    const SpeakerChipState state = speakerChipState(speaker_, naming_->shown.get());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(rect(), 6), Theme::controlBackground.of(*this));
    strokeInside(painter, rect(), 6, themeColor(state.borderTint).of(*this));
    paintFocusRing(painter, *this, 6);
    painter.setPen(themeColor(state.textTint).of(*this));
    painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, width() - 20));
}

}  // namespace ruvel
