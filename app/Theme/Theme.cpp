/*
 * Supplies the fonts and the palette the interface draws with, and resolves theme colours for a
 * widget. The scheme is not stored: it is read back from the window colour of the widget's
 * palette, so the background that palette() sets must stay on its scheme's side of the threshold.
 * The fonts start from the application's font, which needs a QGuiApplication.
 */
#include "Theme/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QWidget>

namespace ruvel {

ColorScheme schemeOf(const QPalette& palette) {
    // Lightness runs from 0 to 255: 127 is dark, 128 is light.
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

QColor ThemeColor::of(const QWidget& widget) const { return in(schemeOf(widget.palette())); }

namespace Theme {

namespace {

QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont body() { return sized(13); }
QFont bodySemibold() { return sized(13, QFont::DemiBold); }
QFont caption() { return sized(12); }
QFont value() { return sized(15, QFont::DemiBold); }
QFont title() { return sized(17, QFont::DemiBold); }

QFont cardHeading() {
    QFont font = sized(12, QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.48);
    return font;
}

// Compares the advances of 1 to 9 with that of 0 and returns the font unchanged when they match.
// Otherwise the system's fixed-width font stands in, with only the pixel size and weight carried
// over. Expects a font sized in pixels, as pixelSize() is -1 for one sized in points.
QFont equalDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    bool equal = true;
    for (char digit = '1'; digit <= '9'; ++digit)
        equal = equal && metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
    if (equal) return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}

QPalette palette(ColorScheme scheme) {
    QPalette palette;
    auto set = [&](QPalette::ColorRole role, ThemeColor color) { palette.setColor(role, color.in(scheme)); };
    set(QPalette::Window, background);
    set(QPalette::WindowText, text);
    set(QPalette::Base, controlBackground);
    set(QPalette::AlternateBase, groupBackground);
    set(QPalette::ToolTipBase, controlBackground);
    set(QPalette::ToolTipText, text);
    set(QPalette::PlaceholderText, secondaryText);
    set(QPalette::Text, text);
    set(QPalette::Button, controlBackground);
    set(QPalette::ButtonText, text);
    set(QPalette::BrightText, onAccent);
    set(QPalette::Light, controlBackground);
    set(QPalette::Midlight, rowSeparator);
    set(QPalette::Mid, controlBorder);
    set(QPalette::Dark, border);
    set(QPalette::Shadow, controlBorder);
    set(QPalette::Highlight, accent);
    set(QPalette::HighlightedText, onAccent);
    set(QPalette::Link, accent);
    set(QPalette::LinkVisited, accent);
    // Must follow the calls above: setColor without a group writes to all groups and would
    // overwrite these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, secondaryText.in(scheme));
    }
    return palette;
}

}  // namespace Theme

}  // namespace ruvel
