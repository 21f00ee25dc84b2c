#pragma once
// The theme colour a view-state function asks for, named without Qt; the
// widget takes the colour itself from the theme (ThemeTint.h).

namespace ruvel {

enum class Tint { text, secondaryText, accent, border, success, danger };

}  // namespace ruvel
