// Outside text in a themed label or a tooltip shows as written.

#include <gtest/gtest.h>

#include "Support/OutsideTexts.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

TEST(PlainText, AThemedLabelShowsOutsideTextAsWritten) {
    ThemeLabel label({}, Theme::body(), Theme::text);
    label.setWordWrap(true);
    label.resize(300, 200);
    // One label takes the texts in turn, so each setText must also replace everything the text
    // before it left behind.
    for (const test::OutsideText& outside : test::outsideTexts()) {
        SCOPED_TRACE(outside.what);
        label.setText(outside.text);
        test::expectShownAsWritten(label, outside.text);
    }
}

TEST(PlainText, ATooltipShowsOutsideTextAsWritten) {
    for (const test::OutsideText& outside : test::outsideTexts()) {
        EXPECT_EQ(test::shownText(plainToolTip(outside.text)), outside.text) << outside.what;
    }
    // The loop above compares only what is shown, which an escaped tip passes too. Here the
    // returned string itself must equal the input, with its ampersand unescaped.
    for (const QString plain : {"Ada Lovelace, Speaker 2", "~/Recordings & notes"}) {
        EXPECT_EQ(plainToolTip(plain), plain) << "a text Qt takes for plain stays as it is";
    }
}

}  // namespace
}  // namespace ruvel
