#pragma once
// The heading of a card: its text in capitals, 12 px demibold with 0.48 px
// between letters, in `secondaryText`.

#include "Theme/ThemeLabel.h"

namespace ruvel {

class CardHeading : public ThemeLabel {
public:
    explicit CardHeading(const QString& text, QWidget* parent = nullptr)
        : ThemeLabel(text, Theme::cardHeading(), Theme::secondaryText, parent) {}
};

}  // namespace ruvel
