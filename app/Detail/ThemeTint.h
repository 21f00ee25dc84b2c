#pragma once
// The theme colour of a view state's tint, a button's line icon, and the text font of the
// transcript and the summary, whose sizes fall between whole pixels.

#include <QFont>
#include <QPushButton>

#include "Detail/Tint.h"
#include "Theme/LineIcon.h"
#include "Theme/Theme.h"

namespace ruvel {

ThemeColor themeColor(Tint tint);

// The application's font at `pixels` logical pixels, halves included.
QFont textFont(double pixels, QFont::Weight weight = QFont::Normal);

// Sets `icon` of 14 by 14 in the secondary text colour of `button`'s scheme on
// it, painted again when the scheme changes. Once for each button.
void setButtonIcon(QPushButton& button, LineIcon icon);

}  // namespace ruvel
