#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include "Detail/ClampedText.h"
#include "Detail/ThemeTint.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

// Words of the body font on at most two lines of a width that holds about three of them.
TEST(ClampedText, WrapsAtWordsAndEndsTheLastLineInAnEllipsisWhereMoreIsLeft) {
    const QFont font = Theme::body();
    const int width = QFontMetrics(font).horizontalAdvance("planning the spring") + 2;
    // Cut where the line runs out, inside a word too.
    const QString cut = QFontMetricsF(font).elidedText("release with the team", Qt::ElideRight, width);
    ASSERT_TRUE(cut.endsWith("…"));
    struct Case {
        const char* name;
        QString text;
        QStringList lines;
        bool clamped;
    };
    const Case cases[] = {
        {"one line", "planning", {"planning"}, false},
        {"two lines", "planning the spring release", {"planning the spring ", "release"}, false},
        {"more than two", "planning the spring release with the team", {"planning the spring ", cut},
         true},
        {"its own line break", "planning\nthe spring", {"planning", "the spring"}, false},
        {"empty", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClampedLines shown = clampLines(c.text, font, width, 2);
        EXPECT_EQ(shown.lines, c.lines);
        EXPECT_EQ(shown.clamped, c.clamped);
    }
    const ClampedLines word = clampLines(QString("x").repeated(200), font, width, 2);
    ASSERT_EQ(word.lines.size(), 2) << "a word too long for a line breaks in it";
    EXPECT_TRUE(word.clamped);
    for (const QString& line : word.lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), width);
}

// Cut short, the text shows whole in its tooltip, and only then; it asks
// for the height of the lines it shows.
TEST(ClampedText, ShowsTheWholeTextInItsTooltipOnlyWhereItIsCut) {
    const QString title = "Planning the spring release with the design team and everyone else who came";
    ClampedText text(title, Theme::body(), Theme::text, 2);
    const int line = text.fontMetrics().lineSpacing();
    text.resize(2000, line);
    text.show();
    EXPECT_FALSE(text.isClamped());
    EXPECT_TRUE(text.toolTip().isEmpty());
    EXPECT_EQ(text.heightForWidth(2000), line);

    const int narrow = text.fontMetrics().horizontalAdvance("Planning the spring") + 2;
    text.resize(narrow, 2 * line);
    EXPECT_TRUE(text.isClamped());
    EXPECT_EQ(text.toolTip(), title);
    EXPECT_EQ(text.heightForWidth(narrow), 2 * line) << "two lines, however long the text";

    const QString tagged = "<b>Bold</b> " + title;
    text.setText(tagged);
    // Taken up when next drawn.
    EXPECT_TRUE(test::runUntil([&] { return QTextDocumentFragment::fromHtml(text.toolTip()).toPlainText() == tagged; }))
        << "reads as written";
}

// Given the width it asks for, a name or title shows whole on one line,
// whatever its letters: háčeks came from another font and measured a pixel
// more in the line than in the font's metrics, so a title wrapped.
TEST(ClampedText, TheWidthItAsksForHoldsItOnOneLine) {
    const QString texts[] = {
        "Weekly planning",
        QString::fromUtf8("Caf #1 %?+ Dvořák"),
        QString::fromUtf8("Říjnová porada: Čeněk Šťastný"),
        QString::fromUtf8("Café Müller"),
        QString::fromUtf8("会议 記録"),
        QString::fromUtf8("Budget 😀"),
        QString::fromUtf8("اجتماع الفريق"),
    };
    for (const QFont& font : {Theme::body(), Theme::bodySemibold(), textFont(20, QFont::DemiBold)}) {
        for (const QString& title : texts) {
            SCOPED_TRACE((title + " in " + font.toString()).toStdString());
            for (const int lines : {1, 2}) {
                ClampedText text(title, font, Theme::text, lines);
                const QSize asked = text.sizeHint();
                text.resize(asked);
                // Its lines joined at "|": one line is the text itself.
                EXPECT_EQ(clampLines(title, font, asked.width(), lines).lines.join('|').toStdString(),
                          title.toStdString());
                EXPECT_FALSE(text.isClamped());
                EXPECT_EQ(text.heightForWidth(asked.width()), text.fontMetrics().lineSpacing());
            }
        }
    }
}

// Given its text through QLabel, as any code holding a label gives it, it
// measures the new text as its own: the width it asks for holds the new text
// on one line, and its tooltip follows whether the new text is cut.
TEST(ClampedText, MeasuresATextGivenThroughQLabel) {
    const QString shortTitle = "Weekly planning";
    const QString longTitle = "Planning the spring release with the design team and everyone else who came";
    ClampedText text(shortTitle, Theme::body(), Theme::text, 2);
    QLabel& label = text;
    const int narrow = text.fontMetrics().horizontalAdvance("Planning the spring") + 2;
    text.resize(narrow, 2 * text.fontMetrics().lineSpacing());
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    ASSERT_FALSE(text.isClamped());

    label.setText(longTitle);
    EXPECT_EQ(clampLines(longTitle, text.font(), text.sizeHint().width(), 1).lines.join('|').toStdString(),
              longTitle.toStdString());
    EXPECT_TRUE(text.isClamped());
    EXPECT_TRUE(test::runUntil([&] { return text.toolTip() == longTitle; })) << text.toolTip().toStdString();
    // However soon the pointer rests on it, the tooltip shown is the new text's.
    label.setText(longTitle + " again");
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), text.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&text, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), (longTitle + " again").toStdString());
    QToolTip::hideText();

    label.setText(shortTitle);
    EXPECT_EQ(text.sizeHint().width(), ClampedText(shortTitle, Theme::body(), Theme::text, 2).sizeHint().width());
    EXPECT_FALSE(text.isClamped());
    EXPECT_TRUE(test::runUntil([&] { return text.toolTip().isEmpty(); })) << text.toolTip().toStdString();
}

}  // namespace
}  // namespace ruvel
