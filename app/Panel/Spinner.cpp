/*
 * Draws a faint full ring with a brighter arc over it, and turns the arc by a timer that runs
 * between the show and hide events. Each tick moves the angle 30 degrees, so twelve ticks of 80 ms
 * make a turn in about a second.
 */
#include "Panel/Spinner.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

#include "Theme/Theme.h"

namespace ruvel {
namespace {

constexpr int diameter = 16;
constexpr int stepDegrees = 30;
constexpr int stepMs = 80;

}  // namespace

// A frame smaller than the 16 px circle is raised to it, so the drawing is never cut.
Spinner::Spinner(int frame, QWidget* parent) : QWidget(parent), frame_(std::max(frame, diameter)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(frame_, frame_);
}

QSize Spinner::sizeHint() const { return {frame_, frame_}; }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
    // The 2 px pen reaches 1 px outside the ring's line, so the inset of 1.5 keeps the stroke
    // within the circle.
    const QRectF ring = circle.adjusted(1.5, 1.5, -1.5, -1.5);
    QColor track = Theme::secondaryText.of(*this);
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Theme::secondaryText.of(*this), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and positive ones run counter-clockwise; the minus
    // makes the arc turn clockwise. It spans 100 degrees.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void Spinner::timerEvent(QTimerEvent* event) {
    // Other timers of the widget belong to the base class.
    if (event->timerId() != turn_.timerId()) return QWidget::timerEvent(event);
    angle_ = (angle_ + stepDegrees) % 360;
    update();
}

void Spinner::showEvent(QShowEvent* event) {
    turn_.start(stepMs, this);
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

}  // namespace ruvel
