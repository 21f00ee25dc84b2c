/*
 * Draws the switch by hand on top of QAbstractButton, which supplies the clicking, the keyboard
 * handling and the checked state. The painting derives all positions from the track's size and the
 * widget's current state.
 */
#include "Settings/Switch.h"

#include <QPainter>

#include "Theme/FocusRing.h"
#include "Theme/Theme.h"

namespace ruvel {

namespace {

constexpr QSizeF trackSize(32, 18);
// Room around the track for the focus ring.
constexpr qreal ringRoom = 3;

}  // namespace

Switch::Switch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// 3 px on each side make 38 by 24 px; with the fixed size policy, layouts keep to that.
QSize Switch::sizeHint() const { return (trackSize + 2 * QSizeF(ringRoom, ringRoom)).toSize(); }

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF track(QPointF((width() - trackSize.width()) / 2, (height() - trackSize.height()) / 2), trackSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::accent.of(*this) : Theme::controlBorder.of(*this));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 4;
    // The knob is 14 px wide, 2 px from the track's edge. In a 38 px wide widget the track runs
    // from 3 to 35, so the knob starts at 5 when off and at 19 when on.
    const qreal left = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Theme::onAccent.of(*this));
    painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
    if (showsFocus(*this)) {
        // The ring's radius grows with its distance, 9 + 3 = 12, so its ends stay concentric with
        // the track's.
        paintFocusRing(painter, track.adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom), track.height() / 2 + ringRoom,
                       schemeOf(palette()));
    }
}

}  // namespace ruvel
