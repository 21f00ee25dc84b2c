#pragma once
// A button that is only its text, without a bezel or padding, in a theme
// font and tint; elided when narrower than its text. The speaker label of a
// turn and the sample button of the naming popover.

#include <QAbstractButton>

#include "Detail/Tint.h"

namespace ruvel {

class PlainButton final : public QAbstractButton {
public:
    PlainButton(const QString& text, const QFont& font, Tint tint, QWidget* parent = nullptr);

    void setTint(Tint tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint tint_;
};

// The width of `text` in `font`, rounded up, so that it is never elided.
int textWidth(const QFont& font, const QString& text);

}  // namespace ruvel
