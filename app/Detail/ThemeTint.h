#pragma once
// The theme colour of a view state's tint, and the text font of the
// transcript and the summary, whose sizes fall between whole pixels.

#include <QFont>

#include "Detail/Tint.h"
#include "Theme/Theme.h"

namespace ruvel {

ThemeColor themeColor(Tint tint);

// The application's font at `pixels` logical pixels, halves included.
QFont textFont(double pixels, QFont::Weight weight = QFont::Normal);

}  // namespace ruvel
