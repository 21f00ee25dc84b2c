#pragma once
// One line of text in a theme font and colour that, when narrower than its
// text, drops the middle of it ("~/Pl…/archive") and shows the whole text as
// its tooltip. It asks for no width of its own.

#include <QWidget>

#include "Theme/Theme.h"

namespace ruvel {

class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QFont& font, ThemeColor color, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as drawn at the present width.
    QString shown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor color_;
    QString text_;
};

}  // namespace ruvel
