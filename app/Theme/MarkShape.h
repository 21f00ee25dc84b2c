#pragma once
// The application's mark: an arch (an upturned U) with a small inner shape
// that tells the application's state, as areas to fill with the non-zero
// rule, given in a view box of 180 by 180 units (origin top-left, y down).
// The tray image is the mark in white on its dark tile, as the sidebar draws
// it: tray panels may be light or dark and do not tint images. Used on the
// GUI thread; nothing here fails.

#include <QIcon>
#include <QPainterPath>
#include <QRectF>

#include "Theme/IconState.h"
#include "Theme/Theme.h"

namespace ruvel {

struct MarkShape {
    enum class Inner { bars, ring, exclamation, dot, none };

    Inner inner = Inner::bars;
    bool showsArch = true;
    QRectF viewBox{0, 0, 180, 180};

    // The drawing fitted into `rect`, keeping its proportions and centred.
    QPainterPath path(const QRectF& rect) const;

    // The shapes in view-box units, built once.
    static const QPainterPath& arch();
    static const QPainterPath& area(Inner inner);  // empty for `none`

    static Inner innerOf(IconState state);

    // The tray icon of a state, rendered at 18, 36 and 54 px: a square tile
    // of `markTile` with corners of 7/28 of its side, and the mark in white in
    // the middle 22/28 of it. The icon carries no name: the tray shows
    // `accessibleName` beside it.
    static QIcon templateImage(IconState state, ColorScheme scheme);
    static constexpr const char* accessibleName = "Ruvel";
};

}  // namespace ruvel
