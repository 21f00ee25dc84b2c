#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "Settings/KeyTermsEditor.h"
#include "Settings/NumberField.h"
#include "Settings/SettingsSection.h"
#include "Support/Pasting.h"
#include "Support/Render.h"

namespace ruvel {
namespace {

const QColor paper(Qt::white);

std::vector<SettingsRow*> rows(int count) {
    std::vector<SettingsRow*> made;
    for (int index = 0; index < count; ++index) {
        made.push_back(new SettingsRow(QString("Row %1").arg(index), std::nullopt, false, index == 0, {}));
    }
    return made;
}

TEST(SettingsSection, EveryRowButTheFirstDrawsItsSeparator) {
    for (int count : {1, 2, 4}) {
        std::vector<SettingsRow*> made = rows(count);
        SettingsSection section("Sync", {made.begin(), made.end()});
        section.resize(400, section.sizeHint().height());
        const QImage image = test::render(section, paper);
        int separators = 0;
        for (SettingsRow* row : made) {
            const QPoint top = row->mapTo(&section, QPoint(row->width() / 2, 0));
            if (image.pixelColor(top) == Theme::rowSeparator.in(ColorScheme::light)) {
                ++separators;
                EXPECT_FALSE(row->first());
            }
        }
        EXPECT_EQ(separators, count - 1) << count << " rows";
    }
}

TEST(SettingsRow, CaptionColourSaysWhetherItIsAnError) {
    SettingsRow row("Model files", QString("Not removed: i/o error"), true, false, {});
    const auto colour = [&] { return row.caption().palette().color(QPalette::WindowText); };
    EXPECT_EQ(colour(), Theme::danger.in(ColorScheme::light));
    row.setCaption(QString("Not removed: i/o error"), false);
    EXPECT_EQ(colour(), Theme::secondaryText.in(ColorScheme::light));
    EXPECT_FALSE(row.caption().isHidden());
    row.setCaption(std::nullopt, false);
    EXPECT_TRUE(row.caption().isHidden());
    // An empty caption keeps its line.
    row.setCaption(QString(), false);
    EXPECT_FALSE(row.caption().isHidden());
}

TEST(SettingsRow, LongCaptionWrapsAndMakesTheRowTaller) {
    const auto heightAt = [](std::optional<QString> caption) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new SettingsRow("Model files", caption, false, false,
                                    {new QPushButton("Incomplete: 2 files missing"), new QPushButton("Download")});
        layout->addWidget(row);
        layout->addStretch();
        window.resize(420, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        const ThemeLabel& shown = row->caption();
        EXPECT_GE(shown.height(), shown.heightForWidth(shown.width())) << "never cut short";
        return row->height();
    };
    EXPECT_EQ(heightAt(std::nullopt), 46);
    const QString longCaption =
        "The first transcription after a download prepares the model for this computer and takes a few minutes.";
    EXPECT_GT(heightAt(longCaption), 46 + 15);
}

// Range 1 to 240, shown in `locale`, in a window with a button to take the focus.
class NumberFieldTest : public testing::Test {
public:
    explicit NumberFieldTest(const char* locale = "en_US") {
        auto* layout = new QVBoxLayout(&window);
        field = new NumberField({1, 240}, "Minutes between syncs", icu::Locale(locale));
        save = new QPushButton("Save");
        layout->addWidget(field);
        layout->addWidget(save);
        field->showValue(15);
        field->edited = [this](std::int64_t value) {
            edits.push_back(value);
            field->showValue(value);
        };
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void type(const QString& text) {
        field->field().setFocus();
        field->field().selectAll();
        QTest::keyClicks(&field->field(), text);
    }

    QWidget window;
    NumberField* field = nullptr;
    QPushButton* save = nullptr;
    std::vector<std::int64_t> edits;
};

TEST_F(NumberFieldTest, ReturnTakesANumberAndDropsOtherText) {
    type("abc");
    QTest::keyClick(&field->field(), Qt::Key_Return);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(field->field().text(), "15");

    type("500");
    QTest::keyClick(&field->field(), Qt::Key_Return);
    EXPECT_EQ(edits, std::vector<std::int64_t>{500});
    EXPECT_EQ(field->value(), 500);

    field->showValue(1000);
    EXPECT_EQ(field->field().text(), "1000");
}

TEST_F(NumberFieldTest, TheFocusLeavingTakesTheValueBeforeAClickActs) {
    std::optional<std::int64_t> seenBySave;
    QObject::connect(save, &QPushButton::clicked, [&] { seenBySave = field->value(); });
    type("30");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(seenBySave, 30);
    EXPECT_EQ(edits, std::vector<std::int64_t>{30});
}

TEST_F(NumberFieldTest, StepperStaysWithinTheRange) {
    struct Case {
        std::int64_t from;
        bool upAvailable, downAvailable;
        std::optional<std::int64_t> afterUp, afterDown;
    };
    const Case cases[] = {
        {15, true, true, 16, 14},           {240, false, true, std::nullopt, 239},
        {1, true, false, 2, std::nullopt},  {500, false, true, std::nullopt, 240},
        {-3, true, false, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        field->showValue(c.from);
        EXPECT_EQ(field->up().isEnabled(), c.upAvailable) << c.from;
        EXPECT_EQ(field->down().isEnabled(), c.downAvailable) << c.from;
        EXPECT_EQ(stepUp(c.from, {1, 240}), c.afterUp) << c.from;
        EXPECT_EQ(stepDown(c.from, {1, 240}), c.afterDown) << c.from;
    }
    field->showValue(500);
    QTest::mouseClick(&field->down(), Qt::LeftButton);
    EXPECT_EQ(edits, std::vector<std::int64_t>{240});
    EXPECT_EQ(field->field().text(), "240");
    EXPECT_FALSE(field->up().isEnabled());
}

class GermanNumberFieldTest : public NumberFieldTest {
public:
    GermanNumberFieldTest() : NumberFieldTest("de_DE") {}
};

TEST_F(GermanNumberFieldTest, GroupSeparatorsAreRejected) {
    type("1.000");
    QTest::keyClick(&field->field(), Qt::Key_Return);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(field->field().text(), "15");
    type("1000");
    QTest::keyClick(&field->field(), Qt::Key_Return);
    EXPECT_EQ(edits, std::vector<std::int64_t>{1000});
    EXPECT_EQ(field->field().text(), "1000");
}

TEST(KeyTermsEditor, PlaceholderShowsOnlyWhileTheTextIsEmpty) {
    KeyTermsEditor editor;
    std::vector<std::string> edits;
    editor.edited = [&](const std::string& text) { edits.push_back(text); };
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_TRUE(editor.placeholder().isVisible());
    EXPECT_EQ(editor.size(), QSize(240, 68));

    editor.editor().setFocus();
    QTest::keyClick(&editor.editor(), Qt::Key_Space);
    EXPECT_FALSE(editor.placeholder().isVisible());
    QTest::keyClick(&editor.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(editor.placeholder().isVisible());
    QTest::keyClick(&editor.editor(), Qt::Key_Return);
    EXPECT_FALSE(editor.placeholder().isVisible());
    EXPECT_EQ(edits, (std::vector<std::string>{" ", "", "\n"}));

    editor.showText("Dana\nKestrel");
    EXPECT_FALSE(editor.placeholder().isVisible());
    editor.showText("");
    EXPECT_TRUE(editor.placeholder().isVisible());
    EXPECT_EQ(edits.size(), 3u) << "the program's text is no edit";
}

TEST(KeyTermsEditor, PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    test::expectAlonePastesSafely("KeyTermsEditor.DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole");
}

TEST(KeyTermsEditor, DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    KeyTermsEditor editor;
    std::string edited;
    editor.edited = [&](const std::string& text) { edited = text; };
    editor.showText("Dana");
    test::expectPastesSafely(editor.editor());
    EXPECT_EQ(edited, editor.editor().toPlainText().toStdString());
}

}  // namespace
}  // namespace ruvel
