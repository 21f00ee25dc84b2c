#include "Detail/PlayerPicture.h"

#include <QPainter>

namespace ruvel {

PlayerPicture::PlayerPicture(Player& player, QWidget* parent) : QWidget(parent), player_(player) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlayerPicture::~PlayerPicture() {
    if (isVisible()) player_.attachVideo({});
}

void PlayerPicture::showEvent(QShowEvent* event) {
    player_.attachVideo([this](const QImage& frame) {
        frame_ = frame;
        update();
    });
    QWidget::showEvent(event);
}

// The frame stays: a paused player sends none when the picture is shown
// again (after a minimised window, say), and the next paint needs one.
void PlayerPicture::hideEvent(QHideEvent* event) {
    player_.attachVideo({});
    QWidget::hideEvent(event);
}

void PlayerPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(frame_.size(), rect()), frame_);
}

QRectF fitted(QSizeF picture, const QRectF& area) {
    if (picture.isEmpty() || area.isEmpty()) return {};
    const QSizeF size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    QRectF placed(QPointF(), size);
    placed.moveCenter(area.center());
    return placed;
}

}  // namespace ruvel
