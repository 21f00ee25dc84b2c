/*
 * Measures how well a window's texts stand out by counting colours in a grab of it. For each
 * control with text, the visible part of the grab is tallied by colour, the most frequent colour
 * is taken as the ground, and the colour with the highest contrast against it as the ink. Layouts
 * are settled before the grab, so that the geometry used to cut out each control matches the
 * pixels.
 */
#include "Support/Contrast.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cmath>

#include "Support/Render.h"

namespace ruvel::test {

namespace {

double luminance(const QColor& color) {
    // Undoes the sRGB transfer curve, since the weights below hold for linear light only: a
    // channel of 0.5 becomes about 0.214.
    auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The text a control shows; empty for one that shows none.
QString shownText(const QWidget& widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        return field->text().isEmpty() ? field->placeholderText() : field->text();
    }
    if (const auto* box = qobject_cast<const QComboBox*>(&widget)) return box->currentText();
    return {};
}

// The part of `control` that shows in `grab`, in its pixels.
QRect shownArea(const QImage& grab, const QWidget& window, const QWidget& control) {
    // The visible region is in the control's own coordinates, so it is moved to the window's
    // before it is clipped to the image.
    return control.visibleRegion().boundingRect().translated(control.mapTo(&window, QPoint())) & grab.rect();
}

QHash<QRgb, int> colourCounts(const QImage& grab, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Setting the alpha bits makes pixels that differ only in alpha count as one colour. An
        // empty area has its bottom above its top, so nothing is counted.
        for (int x = area.left(); x <= area.right(); ++x) ++counts[grab.pixel(x, y) | 0xFF000000];
    }
    return counts;
}

QColor mostFrequent(const QHash<QRgb, int>& counts) {
    QColor found;
    int most = 0;
    for (auto each = counts.cbegin(); each != counts.cend(); ++each) {
        // On a tie the colour met first stays, and a hash has no fixed order. Without counts the
        // result is an invalid colour.
        if (each.value() > most) {
            found = QColor(each.key());
            most = each.value();
        }
    }
    return found;
}

}  // namespace

double contrastRatio(const QColor& one, const QColor& other) {
    const double a = luminance(one);
    const double b = luminance(other);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1; the order of the
    // arguments does not matter.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor groundOf(const QImage& grab, const QWidget& window, const QWidget& control) {
    return mostFrequent(colourCounts(grab, shownArea(grab, window, control)));
}

std::vector<std::string> faintTexts(QWidget& window) {
    settleLayouts(window);
    const QImage grab = window.grab().toImage();
    std::vector<std::string> faint;
    for (const QWidget* control : window.findChildren<QWidget*>()) {
        const QString text = shownText(*control).trimmed();
        if (text.isEmpty() || control->window() != &window || !control->isVisibleTo(&window)) continue;
        const QRect area = shownArea(grab, window, *control);
        if (area.width() < 2 || area.height() < 2) continue;
        // The ink is the colour that stands out most: the text's own, where
        // antialiasing blends its edges into the ground.
        const QHash<QRgb, int> counts = colourCounts(grab, area);
        const QColor ground = mostFrequent(counts);
        QColor ink = ground;
        // Starts at the ratio of equal colours, so an area of a single colour is reported, with
        // its ground named as its ink too.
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

}  // namespace ruvel::test
