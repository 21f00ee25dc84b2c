#pragma once
// The control a window gives the keyboard to, whether the window is active
// or not. While an alert of the window is up, and from its close until the
// window manager makes the window active again, QApplication's focus widget
// is none of the window's and hasFocus() is false for each of its controls.
// Yet a focused control that turns disabled then still hands the window's
// focus on to its next stop, which the window shows once active again: a
// view that keeps the focus where a control gives way asks the window.

#include <QWidget>

namespace ruvel {

// The window's own record of its focused control; none when it has none.
QWidget* windowFocus(const QWidget& inside);
// `widget`, or a widget inside it, is the one its window gives the keyboard to.
bool holdsWindowFocus(const QWidget& widget);

}  // namespace ruvel
