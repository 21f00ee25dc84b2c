#pragma once
// Where the tray panel opens: beside the tray icon, never over it. The tray's
// edge is the edge of the screen's available area nearest the icon (a tray
// with a strut lies outside that area, so its edge is plainly the nearest):
// the panel opens below an icon on the top edge, above one on the bottom
// edge, right of one on the left edge and left of one on the right edge,
// lined up with the icon's near corner. It always lies inside the available
// area, as far as it fits there. A tray that tells no icon rectangle (a
// status-notifier tray) stands the click point in for the icon. Pure.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ruvel {

// The panel's top-left corner for an icon at `icon` (empty when the tray
// does not tell it), clicked at `click`, on a screen whose available area is `available`.
QPoint panelPlace(const QRect& icon, QPoint click, QSize panel, const QRect& available);

}  // namespace ruvel
