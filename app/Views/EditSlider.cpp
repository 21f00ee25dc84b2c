#include "Views/EditSlider.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include "Theme/FocusRing.h"
#include "Views/Wheel.h"

namespace ruvel {

EditSlider::EditSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    takeWheelOnlyWithFocus(*this);
    // Every move of the user is an action, told with the position it
    // reaches before the value follows; the program's setValue is none.
    QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        const int value = sliderPosition();
        edited(value);
        if (isSliderDown()) {
            dragged_ = true;
        } else {
            editEnded(value);
        }
    });
    QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (std::exchange(dragged_, false)) editEnded(value());
    });
}

void EditSlider::showValue(int value) {
    if (!isSliderDown()) setValue(value);
}

void EditSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    if (!showsFocus(*this)) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, handle, 3, schemeOf(palette()));
}

}  // namespace ruvel
