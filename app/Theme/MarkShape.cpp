/*
 * Builds the mark, an arch with a sign for the state inside it, as outlines to be filled, and
 * paints it on a coloured tile for the icon. The arch and the signs are made once and kept in view
 * box units. A path request joins the two and fits them to a rectangle; the icon is assembled from
 * one tile for each pixel size.
 */
#include "Theme/MarkShape.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <array>

#include "Theme/RoundedShapes.h"

namespace ruvel {

namespace {

// Returns the outline of the stroke rather than a line to be stroked, so the whole mark can be
// filled as one path and its line widths scale with it.
QPainterPath stroked(const QPainterPath& line, qreal width, Qt::PenJoinStyle join) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(join);
    stroker.setMiterLimit(10);
    return stroker.createStroke(line);
}

QPainterPath makeArch() {
    // The legs run down to 152 and are cut off at 141, which gives them level feet; the flat caps
    // alone would end them at right angles to their slant.
    QPainterPath line(QPointF(37, 152));
    line.lineTo(65, 68);
    line.quadTo(71, 49, 90, 49);
    line.quadTo(109, 49, 115, 68);
    line.lineTo(143, 152);
    QPainterPath cut;
    cut.addRect(0, 0, 180, 141);
    cut.setFillRule(Qt::WindingFill);
    QPainterPath arch = stroked(line, 21, Qt::RoundJoin).intersected(cut);
    arch.setFillRule(Qt::WindingFill);
    return arch;
}

QPainterPath makeArea(MarkShape::Inner inner) {
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    switch (inner) {
    case MarkShape::Inner::bars:
        area.addRoundedRect(72, 92, 8, 20, 4, 4);
        area.addRoundedRect(86, 82, 8, 40, 4, 4);
        area.addRoundedRect(100, 92, 8, 20, 4, 4);
        break;
    case MarkShape::Inner::ring: {
        QPainterPath circle;
        // A circle of radius 11 around (90, 99), stroked 7 wide, gives a ring from radius 7.5 to
        // 14.5.
        circle.addEllipse(79, 88, 22, 22);
        area = stroked(circle, 7, Qt::MiterJoin);
        // The assignment replaced the whole path and its fill rule, so the rule is set again.
        area.setFillRule(Qt::WindingFill);
        break;
    }
    case MarkShape::Inner::exclamation:
        area.addRoundedRect(85, 76, 10, 28, 5, 5);
        area.addEllipse(84, 111, 12, 12);
        break;
    case MarkShape::Inner::dot: area.addEllipse(76, 86, 28, 28); break;
    case MarkShape::Inner::none: break;
    }
    return area;
}

// Shares of the tile's side: a side of 36 gives a corner radius of 9 and a frame of about 28.3 for
// the mark.
constexpr qreal tileCorner = 7.0 / 28;
constexpr qreal markFrame = 22.0 / 28;

QPixmap tile(IconState state, ColorScheme scheme, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    painter.fillPath(roundedRect(square, side * tileCorner), Theme::markTile.in(scheme));
    const qreal frame = side * markFrame;
    const QRectF inside(square.center() - QPointF(frame / 2, frame / 2), QSizeF(frame, frame));
    painter.fillPath(MarkShape{MarkShape::innerOf(state)}.path(inside), Theme::onAccent.in(scheme));
    return pixmap;
}

}  // namespace

const QPainterPath& MarkShape::arch() {
    static const QPainterPath arch = makeArch();
    return arch;
}

const QPainterPath& MarkShape::area(Inner inner) {
    // The order has to match the values of Inner, which index this table.
    static const std::array<QPainterPath, 5> areas{makeArea(Inner::bars), makeArea(Inner::ring),
                                                   makeArea(Inner::exclamation), makeArea(Inner::dot),
                                                   makeArea(Inner::none)};
    return areas[std::size_t(inner)];
}

QPainterPath MarkShape::path(const QRectF& rect) const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (showsArch) path.addPath(arch());
    path.addPath(area(inner));
    // The smaller ratio keeps the whole view box inside the rectangle without distortion; the
    // offset then brings the two centres together.
    const qreal scale = std::min(rect.height() / viewBox.height(), rect.width() / viewBox.width());
    const QPointF offset = rect.center() - viewBox.center() * scale;
    return QTransform::fromTranslate(offset.x(), offset.y()).scale(scale, scale).map(path);
}

MarkShape::Inner MarkShape::innerOf(IconState state) {
    switch (state) {
    case IconState::idle: return Inner::bars;
    case IconState::working: return Inner::ring;
    case IconState::attention: return Inner::exclamation;
    case IconState::recording: return Inner::dot;
    }
    // Reached only by a value outside the enumeration, which is shown as idle.
    return Inner::bars;
}

QIcon MarkShape::templateImage(IconState state, ColorScheme scheme) {
    QIcon icon;
    // One size with its double and triple, so that dense screens get a sharp pixmap instead of an
    // enlarged one.
    for (int side : {18, 36, 54}) icon.addPixmap(tile(state, scheme, side));
    return icon;
}

}  // namespace ruvel
