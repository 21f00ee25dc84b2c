#pragma once
// The theme colour of a view state's tint.

#include "Detail/Tint.h"
#include "Theme/Theme.h"

namespace ruvel {

ThemeColor themeColor(Tint tint);

}  // namespace ruvel
