#include "Detail/SpeakerChip.h"

#include <QPainter>

#include "Detail/PlainButton.h"
#include "Detail/SpeakerNamePopover.h"
#include "Detail/SpeakerNamingState.h"
#include "Detail/ThemeTint.h"
#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"

namespace ruvel {

SpeakerChip::SpeakerChip(LocalRecordingDetail::Speaker speaker, AppModel& model, QWidget* parent)
    : QAbstractButton(parent), speaker_(std::move(speaker)) {
    setObjectName("speakerChip");
    setText(QString::fromStdString(speaker_.label));
    setFont(Theme::body());
    setToolTip("Name this speaker");
    setCursor(Qt::PointingHandCursor);
    naming_ = new Popover(*this, [this, &model] {
        return new SpeakerNamePopover(speaker_, model, [this] { naming_->shown.set(false); });
    });
    naming_->keep(naming_->shown.subscribe([this](const bool&) { update(); }));
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { naming_->shown.set(true); });
}

QSize SpeakerChip::sizeHint() const { return {textWidth(font(), text()) + 20, 26}; }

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
