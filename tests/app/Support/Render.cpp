#include "Support/Render.h"

#include <QLayout>
#include <QWidget>

namespace ruvel::test {

QImage render(QWidget& widget, const QColor& background) {
    if (widget.layout()) widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QRect inkBounds(const QImage& image, const QColor& background) {
    const QRgb plain = background.rgba();
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != plain) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace ruvel::test
