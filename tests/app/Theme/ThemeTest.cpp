/*
 * Holds the colours, palettes and fonts of Theme against values written out here, so that a change
 * to either side shows up. Colours are resolved through the palette of a widget, the way a themed
 * widget gets its scheme. Palettes are turned back into their scheme, and fonts are checked both
 * as requested and as the system resolves them.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QWidget>
#include <vector>

#include "Theme/Theme.h"

namespace ruvel {
namespace {

TEST(Theme, EveryColourResolvesByTheSchemeOfTheWidgetsPalette) {
    struct Case {
        const char* name;
        ThemeColor color;
        QRgb light, dark;
    };
    // Each colour is listed with its light and its dark value; one that is missing from the table
    // goes unchecked. The last two, onAccent and record, are the same in both schemes.
    const std::vector<Case> cases{
        {"text", Theme::text, 0x1D1D1F, 0xF2F2F4},
        {"secondaryText", Theme::secondaryText, 0x5C5C63, 0xA1A1A8},
        {"background", Theme::background, 0xFFFFFF, 0x1E1E20},
        {"sidebar", Theme::sidebar, 0xF2F2F4, 0x262628},
        {"border", Theme::border, 0xDCDCE0, 0x3A3A3E},
        {"rowSeparator", Theme::rowSeparator, 0xECECF0, 0x323235},
        {"groupBackground", Theme::groupBackground, 0xFAFAFB, 0x232325},
        {"controlBorder", Theme::controlBorder, 0xC6C6CC, 0x4A4A50},
        {"controlBackground", Theme::controlBackground, 0xFFFFFF, 0x2E2E31},
        {"accent", Theme::accent, 0x0A64D8, 0x2F7CF0},
        {"success", Theme::success, 0x1A7F37, 0x4CC26B},
        {"successBackground", Theme::successBackground, 0xEEF7F0, 0x1A2B1F},
        {"successBorder", Theme::successBorder, 0xC9E3CF, 0x2D4A35},
        {"warning", Theme::warning, 0xA84A00, 0xF0A35E},
        {"warningBackground", Theme::warningBackground, 0xFDF5EC, 0x30251A},
        {"warningBorder", Theme::warningBorder, 0xF0DCC4, 0x553F28},
        {"danger", Theme::danger, 0xC0261A, 0xFF6B5E},
        {"dangerBackground", Theme::dangerBackground, 0xFDF0EF, 0x33201E},
        {"dangerBorder", Theme::dangerBorder, 0xF2CFCB, 0x5A3330},
        {"barTrack", Theme::barTrack, 0xE4E4E8, 0x3A3A3E},
        {"barFill", Theme::barFill, 0x1D1D1F, 0xF2F2F4},
        {"markTile", Theme::markTile, 0x1D1D1F, 0x0E0E10},
        {"onAccent", Theme::onAccent, 0xFFFFFF, 0xFFFFFF},
        {"record", Theme::record, 0xFF5A36, 0xFF5A36},
    };
    QWidget light;
    light.setPalette(Theme::palette(ColorScheme::light));
    QWidget dark;
    dark.setPalette(Theme::palette(ColorScheme::dark));
    // Gets no palette of its own and inherits that of its parent, so it must resolve to the dark
    // values: text gives 0xF2F2F4 here, not 0x1D1D1F.
    QWidget child(&dark);
    for (const auto& c : cases) {
        // QColor ignores the alpha byte of a QRgb and makes the colour opaque, so the table can
        // leave that byte out.
        EXPECT_EQ(c.color.of(light), QColor(c.light)) << c.name;
        EXPECT_EQ(c.color.of(dark), QColor(c.dark)) << c.name;
        EXPECT_EQ(c.color.of(child), QColor(c.dark)) << c.name;
        EXPECT_EQ(c.color.of(light).alpha(), 255) << c.name;
    }
}

TEST(Theme, ThePaletteOfASchemeIsSeenAsThatScheme) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QPalette palette = Theme::palette(scheme);
        // The scheme has to be readable from the palette alone, as nothing else is passed. If a
        // palette were taken for the other scheme, every colour resolved through it would be the
        // wrong one.
        EXPECT_EQ(schemeOf(palette), scheme);
        // Window, WindowText and Highlight are the roles Qt's own widgets paint with, so unthemed
        // controls match the themed ones.
        EXPECT_EQ(palette.color(QPalette::Window), Theme::background.in(scheme));
        EXPECT_EQ(palette.color(QPalette::WindowText), Theme::text.in(scheme));
        EXPECT_EQ(palette.color(QPalette::Highlight), Theme::accent.in(scheme));
    }
}

TEST(Theme, FontsHaveTheirPixelSizesAndWeights) {
    struct Case {
        const char* name;
        QFont font;
        int pixels;
        QFont::Weight weight;
    };
    const std::vector<Case> cases{
        {"body", Theme::body(), 13, QFont::Normal},       {"bodySemibold", Theme::bodySemibold(), 13, QFont::DemiBold},
        {"caption", Theme::caption(), 12, QFont::Normal}, {"value", Theme::value(), 15, QFont::DemiBold},
        {"title", Theme::title(), 17, QFont::DemiBold},   {"cardHeading", Theme::cardHeading(), 12, QFont::DemiBold},
    };
    for (const auto& c : cases) {
        // pixelSize is -1 for a font that was sized in points, so this also checks that the size
        // was set in pixels.
        EXPECT_EQ(c.font.pixelSize(), c.pixels) << c.name;
        EXPECT_EQ(c.font.weight(), c.weight) << c.name;
        // QFontInfo describes the font that was actually found, which can differ from the one
        // requested.
        EXPECT_EQ(QFontInfo(c.font).pixelSize(), c.pixels) << c.name;
    }
    EXPECT_EQ(Theme::cardHeading().capitalization(), QFont::AllUppercase);
    // With absolute spacing the letter spacing is a number of pixels; with the other type it would
    // be a percentage.
    EXPECT_EQ(Theme::cardHeading().letterSpacingType(), QFont::AbsoluteSpacing);
}

TEST(Theme, EqualDigitsHaveOneAdvance) {
    for (const QFont& font : {Theme::body(), Theme::caption(), Theme::bodySemibold()}) {
        const QFont digits = Theme::equalDigits(font);
        const QFontMetricsF metrics(digits);
        for (char digit = '1'; digit <= '9'; ++digit) {
            // Each digit from 1 to 9 is compared with 0, which makes all ten equal to each other.
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0')));
        }
        EXPECT_EQ(digits.pixelSize(), font.pixelSize());
        EXPECT_EQ(digits.weight(), font.weight());
    }
    // The body font of this machine (DejaVu Sans) has tabular digits of its own.
    if (QFontInfo(Theme::body()).family() == "DejaVu Sans") {
        // A font whose digits are already equal must come back unchanged, so the whole fonts are
        // compared. With another body font this check is skipped, while the loop above still
        // applies.
        EXPECT_EQ(Theme::equalDigits(Theme::body()), Theme::body());
    }
}

}  // namespace
}  // namespace ruvel
