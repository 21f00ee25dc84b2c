/*
 * Draws a combo box whose current text is cut in the middle to the width its field has at the
 * moment. The painting and the tooltip both take the cut text from shown(), so a tip appears just
 * when the drawn text differs from the item's. tipWhenCut needs only the two texts and a widget,
 * so other widgets can use it too.
 */
#include "Settings/ElidedMenu.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include "Theme/ThemeLabel.h"
#include "Views/Wheel.h"

namespace ruvel {

namespace {

// The fewest characters a narrowed menu keeps.
constexpr int fewestCharacters = 12;

}  // namespace

ElidedMenu::ElidedMenu(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    view()->setTextElideMode(Qt::ElideMiddle);
    takeWheelOnlyWithFocus(*this);
}

QString ElidedMenu::shown() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label 1 px in from both sides of its field.
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width() - 2);
}

QSize ElidedMenu::minimumSizeHint() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize text(fontMetrics().averageCharWidth() * fewestCharacters, fontMetrics().height());
    // The style adds its frame and arrow to the width of twelve average characters. Short items
    // keep the menu narrower still: if that comes to 130 px and the preferred width is 90, the
    // minimum is 90.
    const QSize fewest = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this);
    return {std::min(fewest.width(), sizeHint().width()), sizeHint().height()};
}

bool ElidedMenu::event(QEvent* event) {
    if (tipWhenCut(*event, *this, currentText(), shown())) return true;
    return QComboBox::event(event);
}

void ElidedMenu::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only this copy of the option gets the cut text; the item keeps its own.
    option.currentText = shown();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool tipWhenCut(QEvent& event, QWidget& widget, const QString& whole, const QString& shown) {
    if (event.type() != QEvent::ToolTip) return false;
    const auto& help = static_cast<QHelpEvent&>(event);
    if (shown != whole) {
        QToolTip::showText(help.globalPos(), plainToolTip(whole), &widget);
    } else {
        QToolTip::hideText();
    }
    return true;
}

}  // namespace ruvel
