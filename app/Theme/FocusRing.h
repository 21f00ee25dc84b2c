#pragma once
// The keyboard focus of the program's own controls, drawn in one way: a ring
// inside the control's rounded shape, a 2 px `accent` band at the edge and a
// 1 px band of `background` just within it, so that it reads on the control
// colours and on an accent fill alike. As in Qt's own styles it shows only
// once the focus in the window has moved by the keyboard (Tab, a shortcut):
// in a window used by the pointer alone a click rings nothing.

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
