/*
 * Draws widgets into images without a screen and measures, saves or pairs the results. render
 * settles the layouts first and paints over a plain colour; inkBounds can then find what was drawn
 * by comparing with that same colour.
 */
#include "Support/Render.h"

#include <QLayout>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace ruvel::test {

void settleLayouts(QWidget& widget) {
    // The parent goes first because its layout sets the sizes within which the children's layouts
    // work.
    if (widget.layout()) widget.layout()->activate();
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own, such as a dialog, is not placed by this widget's
        // layout.
        if (!child->isWindow()) settleLayouts(*child);
    }
}

QImage render(QWidget& widget, const QColor& background) {
    settleLayouts(widget);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    // DrawChildren without DrawWindowBackground leaves `background` visible wherever no widget
    // paints.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QRect inkBounds(const QImage& image, const QColor& background) {
    const QRgb plain = background.rgba();
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact, so a faintly blended edge counts as ink. Pixels at (3, 5)
            // and (10, 7) alone give a rectangle at (3, 5), 8 wide and 3 high.
            if (image.pixel(x, y) != plain) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

bool saveRender(const QImage& image, const std::string& file) {
    const char* folder = std::getenv("RUVEL_TEST_BINARY_DIR");
    const std::filesystem::path path = std::filesystem::path(folder ? folder : ".") / file;
    if (!image.save(QString::fromStdString(path.string()))) return false;
    std::cout << "Render: " << path.string() << "\n";
    return true;
}

QImage sideBySide(const QImage& light, const QImage& dark) {
    const int gap = 10;
    // Three gaps across and two down: images of 100 x 50 and 80 x 60 make a sheet of 210 x 80,
    // with the second image at x = 120.
    QImage sheet(light.width() + dark.width() + 3 * gap, std::max(light.height(), dark.height()) + 2 * gap,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    painter.drawImage(gap, gap, light);
    painter.drawImage(2 * gap + light.width(), gap, dark);
    painter.end();
    return sheet;
}

}  // namespace ruvel::test
