#pragma once
// The wheel in a scrolled page. A picker or slider in the page takes the
// wheel only while it holds the keyboard focus; otherwise a wheel turn over
// it scrolls the page, so that a control passing under the pointer while
// the page scrolls is never changed by it. Outside a scrolled page the
// control takes the wheel as usual.

#include <QWidget>

namespace ruvel {

// Puts `control` under that rule; a wheel turn no longer gives it the focus.
void takeWheelOnlyWithFocus(QWidget& control);

}  // namespace ruvel
