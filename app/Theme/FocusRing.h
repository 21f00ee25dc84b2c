#pragma once
// The keyboard focus of the program's own controls, drawn in one way: a ring
// along the control's rounded shape, inside it, a 2 px `accent` band at the
// edge over a 1 px band of `background` within, so that it reads on the
// control colours and on an accent fill alike. It shows, as in Qt's own
// styles, only once the focus in the window has moved by the keyboard (Tab,
// a shortcut): a click does not ring what it clicks in a window used by
// pointer alone.

#include <QRectF>

#include "Theme/Theme.h"

class QPainter;
class QWidget;

namespace ruvel {

// Whether `widget` is to show that it has the focus.
bool showsFocus(const QWidget& widget);

void paintFocusRing(QPainter& painter, const QRectF& shape, qreal radius, ColorScheme scheme);

// The ring along the widget's whole rectangle when it shows the focus.
void paintFocusRing(QPainter& painter, const QWidget& widget, qreal radius);

}  // namespace ruvel
