#pragma once
// A filled 8 by 8 circle in a theme colour at an opacity: the panel's status
// dot and the recording dot.

#include <QWidget>

#include "Theme/Theme.h"

namespace ruvel {

class Dot : public QWidget {
public:
    explicit Dot(ThemeColor color, QWidget* parent = nullptr);

    void setColor(ThemeColor color);
    void setOpacity(double opacity);
    ThemeColor color() const { return color_; }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor color_;
    double opacity_ = 1;
};

}  // namespace ruvel
