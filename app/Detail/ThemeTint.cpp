#include "Detail/ThemeTint.h"

namespace ruvel {

ThemeColor themeColor(Tint tint) {
    switch (tint) {
    case Tint::text: return Theme::text;
    case Tint::secondaryText: return Theme::secondaryText;
    case Tint::accent: return Theme::accent;
    case Tint::border: return Theme::border;
    case Tint::danger: return Theme::danger;
    }
    return Theme::text;
}

}  // namespace ruvel
