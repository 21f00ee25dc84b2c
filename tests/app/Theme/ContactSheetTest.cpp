// A contact sheet of the drawings, for a person to look at: every line icon
// at 16, 20 and 40 px in both schemes, the five marks, and the tray images of
// the four states. Written to this folder of the build tree.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "Support/Render.h"
#include "Theme/LineIcon.h"
#include "Theme/MarkShape.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

constexpr std::array icons{
    LineIcon::overview, LineIcon::recordings, LineIcon::settings,  LineIcon::diagnostics, LineIcon::check,
    LineIcon::cross,    LineIcon::folder,     LineIcon::refresh,   LineIcon::warning,     LineIcon::info,
    LineIcon::window,   LineIcon::power,      LineIcon::removeRow, LineIcon::play,        LineIcon::pause,
    LineIcon::back,     LineIcon::forward,    LineIcon::edit,      LineIcon::chevronBack, LineIcon::playing,
};
constexpr std::array sizes{16, 20, 40};
constexpr int cell = 52;

// One block of icons in a scheme: a row per size, a column per icon.
void iconBlock(QPainter& painter, QPoint origin, ColorScheme scheme) {
    const QRect block(origin, QSize(cell * int(icons.size()), cell * int(sizes.size())));
    painter.fillRect(block, Theme::background.in(scheme));
    for (std::size_t row = 0; row < sizes.size(); ++row) {
        for (std::size_t column = 0; column < icons.size(); ++column) {
            const QRectF area(origin + QPoint(int(column) * cell, int(row) * cell), QSizeF(cell, cell));
            paintCentredLineIcon(painter, icons[column], sizes[row], area, Theme::text.in(scheme));
        }
    }
}

TEST(ContactSheet, IsWrittenForALook) {
    const int width = cell * int(icons.size());
    const int iconsHeight = cell * int(sizes.size());
    const int markSide = 90;
    const int trayHeight = 74;
    QImage sheet(width, 2 * iconsHeight + markSide + 2 * trayHeight + 30, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    iconBlock(painter, {0, 0}, ColorScheme::light);
    iconBlock(painter, {0, iconsHeight}, ColorScheme::dark);

    // The five marks.
    const int marksTop = 2 * iconsHeight + 10;
    int x = 10;
    for (auto inner : {MarkShape::Inner::bars, MarkShape::Inner::ring, MarkShape::Inner::exclamation,
                       MarkShape::Inner::dot, MarkShape::Inner::none}) {
        painter.fillPath(MarkShape{inner}.path(QRectF(x, marksTop, markSide, markSide)),
                         Theme::text.in(ColorScheme::light));
        x += markSide + 10;
    }
    // The tray images of the four states at 18, 36 and 54 px, on a light and on a dark panel.
    int top = marksTop + markSide + 10;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        painter.fillRect(QRect(0, top, width, trayHeight), Theme::sidebar.in(scheme));
        int left = 10;
        for (IconState state : {IconState::idle, IconState::working, IconState::attention, IconState::recording}) {
            const QIcon icon = MarkShape::templateImage(state, scheme);
            for (int side : {18, 36, 54}) {
                painter.drawPixmap(left, top + 10 + 54 - side, icon.pixmap(side, side));
                left += side + 10;
            }
            left += 30;
        }
        top += trayHeight;
    }
    painter.end();

    ASSERT_TRUE(test::saveRender(sheet, "theme-contact-sheet.png"));
}

}  // namespace
}  // namespace ruvel
