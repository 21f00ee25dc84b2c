#include "Support/FaintTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Support/Render.h"

namespace ruvel::test {

namespace {

double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The text a control shows; empty for one that shows none.
QString shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    }
    if (const auto* menu = qobject_cast<const QComboBox*>(&widget)) return menu->currentText();
    return {};
}

// Where `control` draws in `image`, a render of `root`: without what each
// parent up to the root cuts off (a scroll area's hidden part).
QRect shownArea(const QImage& image, const QWidget& root, const QWidget& control) {
    QRect area = control.rect();
    for (const QWidget* at = &control; at != &root; at = at->parentWidget()) {
        area = area.translated(at->pos()) & at->parentWidget()->rect();
    }
    return area & image.rect();
}

QHash<QRgb, int> colourCounts(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    }
    return counts;
}

QColor commonest(const QHash<QRgb, int>& counts) {
    QColor found;
    int most = 0;
    for (auto each = counts.cbegin(); each != counts.cend(); ++each) {
        if (each.value() > most) {
            found = QColor(each.key());
            most = each.value();
        }
    }
    return found;
}

// Whether `control` is shown under `root`, in the root's window.
bool shownUnder(const QWidget& root, const QWidget& control) {
    for (const QWidget* at = &control; at != &root; at = at->parentWidget()) {
        if (at->isWindow() || !at->isVisible()) return false;
    }
    return true;
}

}  // namespace

double contrastRatio(const QColor& one, const QColor& other) {
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor groundOf(const QImage& image, const QWidget& root, const QWidget& control) {
    return commonest(colourCounts(image, shownArea(image, root, control)));
}

std::vector<std::string> faintTexts(const QWidget& root, const QImage& image) {
    std::vector<std::string> faint;
    for (const QWidget* control : root.findChildren<QWidget*>()) {
        const QString text = shownText(*control).trimmed();
        if (text.isEmpty() || !shownUnder(root, *control)) continue;
        const QRect area = shownArea(image, root, *control);
        if (area.width() < 2 || area.height() < 2) continue;
        // The ink is the colour that stands out most: the text's own, where
        // antialiasing blends its edges into the ground.
        const QHash<QRgb, int> counts = colourCounts(image, area);
        const QColor ground = commonest(counts);
        QColor ink = ground;
        double ratio = 1;
        for (auto each = counts.cbegin(); each != counts.cend(); ++each) {
            const double now = contrastRatio(QColor(each.key()), ground);
            if (now > ratio) {
                ink = QColor(each.key());
                ratio = now;
            }
        }
        if (ratio >= (control->isEnabled() ? 3 : 2)) continue;
        faint.push_back(std::string(control->metaObject()->className()) + " \"" + control->objectName().toStdString() +
                        "\" showing \"" + text.left(40).toStdString() + "\": " + ink.name().toStdString() + " on " +
                        ground.name().toStdString() + ", " + std::to_string(ratio));
    }
    return faint;
}

std::vector<std::string> faintTexts(QWidget& window) {
    settleLayouts(window);
    return faintTexts(window, window.grab().toImage());
}

}  // namespace ruvel::test
