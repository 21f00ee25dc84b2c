/*
 * Paints a capsule track and, over it, a second capsule as wide as the stored fraction of the
 * track; setFraction() stores the value and asks for the repaint.
 */
#include "Panel/ProgressBar.h"

#include <QPainter>
#include <algorithm>

#include "Theme/RoundedShapes.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

constexpr int barHeight = 4;

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
}

void ProgressBar::setFraction(double fraction) {
    // Held in range here, so that paintEvent() can multiply by it unchecked: 1.3 becomes 1 and
    // fills the track exactly.
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

QSize ProgressBar::sizeHint() const { return {100, barHeight}; }

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(roundedRect(track, barHeight / 2.0), Theme::barTrack.of(*this));
    // At 0 the fill is left out, as it would have no width.
    if (fraction_ > 0) {
        painter.fillPath(
            roundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction_, track.height())), barHeight / 2.0),
            Theme::accent.of(*this));
    }
}

}  // namespace ruvel
