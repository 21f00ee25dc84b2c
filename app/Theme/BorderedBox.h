#pragma once
// A box around a view: the content inside `padding`, kept at the leading
// edge unless it grows, in a rounded rectangle (radius 10) filled with `fill`
// and outlined inside its edge in `stroke`. The box takes all the width it is
// offered, however narrow its content.

#include <QMargins>
#include <QWidget>

#include "Theme/Theme.h"

namespace ruvel {

class BorderedBox : public QWidget {
public:
    BorderedBox(QMargins padding, ThemeColor fill, ThemeColor stroke, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor fill_;
    ThemeColor stroke_;
};

}  // namespace ruvel
