#include "Support/FaintTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ruvel::test {

namespace {

constexpr double leastContrast = 3;

double luminance(QRgb colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrast(QRgb a, QRgb b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The text of the widget and the part of it that holds the text, in its own
// coordinates; an empty text for a widget that shows none.
std::pair<QString, QRect> textOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return {label->text(), label->contentsRect()};
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return {button->text(), button->rect()};
    if (const auto* menu = qobject_cast<const QComboBox*>(&widget)) {
        QStyleOptionComboBox option;
        option.initFrom(menu);
        option.editable = menu->isEditable();
        return {menu->currentText(),
                menu->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, menu)};
    }
    return {};
}

QString hex(QRgb colour) { return QColor(colour).name(); }

void look(const QWidget& widget, const QWidget& root, const QImage& image, std::vector<std::string>& faint) {
    const auto [text, room] = textOf(widget);
    if (text.trimmed().isEmpty()) return;
    // In the root's coordinates, without what each parent up to it cuts off (a scroll area's hidden part).
    QRect area = room;
    for (const QWidget* at = &widget; at != &root; at = at->parentWidget())
        area = area.translated(at->pos()) & at->parentWidget()->rect();
    area &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    }
    if (counts.isEmpty()) return;
    QRgb around = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > counts[around]) around = it.key();
    }
    QRgb ink = around;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (contrast(it.key(), around) > contrast(ink, around)) ink = it.key();
    }
    const double ratio = contrast(ink, around);
    if (ratio >= leastContrast) return;
    faint.push_back(QString("%1 \"%2\" reads at %3:1, %4 on %5")
                        .arg(widget.metaObject()->className(), text)
                        .arg(ratio, 0, 'f', 2)
                        .arg(hex(ink), hex(around))
                        .toStdString());
}

void walk(const QWidget& widget, const QWidget& root, const QImage& image, std::vector<std::string>& faint) {
    for (const QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible() || !child->isEnabled()) continue;
        look(*child, root, image, faint);
        walk(*child, root, image, faint);
    }
}

}  // namespace

std::vector<std::string> faintTexts(QWidget& root, const QImage& image) {
    std::vector<std::string> faint;
    walk(root, root, image, faint);
    return faint;
}

}  // namespace ruvel::test
