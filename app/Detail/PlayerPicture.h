#pragma once
// The video of the one player, without controls: while shown it is the
// only receiver of the player's pictures, and it paints the newest fitted to
// the widget by its aspect on black. The pictures come as images, which the
// engine renders on every platform Qt runs on, the offscreen one included.
// The player outlives the picture.

#include <QImage>
#include <QWidget>

#include "Shell/Player.h"

namespace ruvel {

class PlayerPicture final : public QWidget {
public:
    explicit PlayerPicture(Player& player, QWidget* parent = nullptr);
    ~PlayerPicture() override;

    // The frame painted last; null before the first.
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Player& player_;
    QImage frame_;
};

// Where a picture of `picture` pixels lies in `area`: as large as fits, centred.
QRectF fitted(QSizeF picture, const QRectF& area);

}  // namespace ruvel
