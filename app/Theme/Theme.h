#pragma once
// The one source of the application's look: every colour with a light and a
// dark value, the fonts, and the application palette made of the colours. A
// view resolves a colour by the scheme of its own palette, so the whole
// interface follows the appearance when the application palette changes
// (Appearance.h), and a test renders either scheme by setting a palette.
// Fonts are the application's font at fixed pixel sizes (a point of the
// design is a logical pixel). Used on the GUI thread.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ruvel {

enum class ColorScheme { light, dark };

// Dark when the palette's window colour has a lightness below 128.
ColorScheme schemeOf(const QPalette& palette);

// A colour that has one value in the light and one in the dark scheme,
// 24-bit sRGB, fully opaque.
struct ThemeColor {
    QRgb light;
    QRgb dark;

    QColor in(ColorScheme scheme) const { return QColor(scheme == ColorScheme::dark ? dark : light); }
    // In the scheme of the widget's palette.
    QColor of(const QWidget& widget) const;

    bool operator==(const ThemeColor&) const = default;
};

namespace Theme {

inline constexpr ThemeColor text{0x1D1D1F, 0xF2F2F4};
inline constexpr ThemeColor secondaryText{0x5C5C63, 0xA1A1A8};
inline constexpr ThemeColor background{0xFFFFFF, 0x1E1E20};
inline constexpr ThemeColor sidebar{0xF2F2F4, 0x262628};
inline constexpr ThemeColor border{0xDCDCE0, 0x3A3A3E};
inline constexpr ThemeColor rowSeparator{0xECECF0, 0x323235};
inline constexpr ThemeColor groupBackground{0xFAFAFB, 0x232325};
inline constexpr ThemeColor controlBorder{0xC6C6CC, 0x4A4A50};
inline constexpr ThemeColor controlBackground{0xFFFFFF, 0x2E2E31};
inline constexpr ThemeColor accent{0x0A64D8, 0x2F7CF0};
inline constexpr ThemeColor success{0x1A7F37, 0x4CC26B};
inline constexpr ThemeColor successBackground{0xEEF7F0, 0x1A2B1F};
inline constexpr ThemeColor successBorder{0xC9E3CF, 0x2D4A35};
inline constexpr ThemeColor warning{0xA84A00, 0xF0A35E};
inline constexpr ThemeColor warningBackground{0xFDF5EC, 0x30251A};
inline constexpr ThemeColor warningBorder{0xF0DCC4, 0x553F28};
inline constexpr ThemeColor danger{0xC0261A, 0xFF6B5E};
inline constexpr ThemeColor dangerBackground{0xFDF0EF, 0x33201E};
inline constexpr ThemeColor dangerBorder{0xF2CFCB, 0x5A3330};
inline constexpr ThemeColor barTrack{0xE4E4E8, 0x3A3A3E};
inline constexpr ThemeColor barFill{0x1D1D1F, 0xF2F2F4};
inline constexpr ThemeColor markTile{0x1D1D1F, 0x0E0E10};
// The same in both schemes: text and icons on `accent`, and the recording dots.
inline constexpr ThemeColor onAccent{0xFFFFFF, 0xFFFFFF};
inline constexpr ThemeColor record{0xFF5A36, 0xFF5A36};

QFont body();          // 13 px
QFont bodySemibold();  // 13 px, demibold
QFont caption();       // 12 px
QFont value();         // 15 px, demibold
QFont title();         // 17 px, demibold
// The card headings: 12 px demibold in capitals, 0.48 px between letters.
QFont cardHeading();

// A font whose ten digits have equal advances, for numbers that change in
// place (clocks, counters): `font` itself when its digits already do, else the
// system's fixed-pitch font at the same size and weight.
QFont equalDigits(const QFont& font);

// The application palette of a scheme, so that Qt's own widgets match ours.
QPalette palette(ColorScheme scheme);

}  // namespace Theme

}  // namespace ruvel
