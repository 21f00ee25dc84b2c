#pragma once
// A one-line or wrapped text in a theme font and colour. The colour follows
// the scheme of the label's palette, so the text changes with the appearance
// like every other theme colour.

#include <QLabel>

#include "Theme/Theme.h"

namespace ruvel {

class ThemeLabel : public QLabel {
public:
    ThemeLabel(const QString& text, const QFont& font, ThemeColor color, QWidget* parent = nullptr);

    void setColor(ThemeColor color);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followScheme();

    ThemeColor color_;
};

// The secondary lines (hints, times, small status lines): `caption` in
// `secondaryText`. Not `detail`: that names the namespace of Base/Task.h.
ThemeLabel* detailLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace ruvel
