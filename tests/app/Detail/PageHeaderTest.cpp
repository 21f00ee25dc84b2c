#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "Base/ScopeExit.h"
#include "Detail/ClampedText.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/TranscriptList.h"
#include "Detail/TurnRow.h"
#include "Support/ModelOverArchive.h"
#include "Support/OutsideTexts.h"
#include "Support/Render.h"

namespace ruvel {
namespace {

// The page of recording a1, shown.
class PageHeaderTest : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        open("a1");
        ASSERT_TRUE(model->detail.get().has_value());
        page = std::make_unique<RecordingDetailView>(*model, "a1");
        page->resize(720, 560);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // The visible label named `name` under `in` that holds `text`.
    QLabel* holding(QWidget& in, const char* name, const QString& text) const {
        for (QLabel* label : in.findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(page.get()) && label->text() == text) return label;
        }
        return nullptr;
    }

    std::unique_ptr<RecordingDetailView> page;
};

// A text drawn in lines of its own (a title, a speaker's name) draws `text`
// as written: otherwise than it draws what a rich text would read, and, cut
// short, with a tooltip that reads as written.
void expectDrawnAsWritten(QLabel* label, const QString& text) {
    auto* clamped = dynamic_cast<ClampedText*>(label);
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->text(), text);
    const QImage shown = clamped->grab().toImage();
    if (clamped->isClamped()) {
        EXPECT_EQ(test::shownText(clamped->toolTip()).toStdString(), text.toStdString());
    }
    QTextDocument rich;
    rich.setHtml(text);
    clamped->setText(rich.toPlainText());
    const QImage asRich = clamped->grab().toImage();
    clamped->setText(text);
    EXPECT_TRUE(shown != asRich) << "drawn as the same text would be drawn as rich text";
}

// A reload (here a speaker named) makes the header anew: the title, the
// facts and the chips show in the same turn of the event loop, never a frame
// of an empty header in between.
TEST_F(PageHeaderTest, AReloadShowsTheNewHeaderAtOnce) {
    LocalRecordingDetail named = *model->detail.get();
    ASSERT_FALSE(named.speakers.empty());
    named.speakers[0].name = "Ada";
    named.speakers[0].label = "Ada";
    model->detail.set(named);

    auto* title = page->findChild<QLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    auto* facts = page->findChild<QWidget*>("facts");
    ASSERT_NE(facts, nullptr);
    EXPECT_TRUE(facts->isVisible());
    const auto chips = page->findChildren<QAbstractButton*>("speakerChip");
    ASSERT_EQ(chips.size(), qsizetype(named.speakers.size()));
    EXPECT_EQ(chips.front()->text(), "Ada");
    for (const QAbstractButton* chip : chips) EXPECT_TRUE(chip->isVisible()) << chip->text().toStdString();
}

// Texts from outside the program show as written, whatever tags they hold:
// a title the summary model wrote, a speaker's name, a turn's text and a
// model's error message.
TEST_F(PageHeaderTest, OutsideTextShowsAsWritten) {
    for (const test::OutsideText& outside : test::outsideTexts()) {
        SCOPED_TRACE(outside.what);
        const std::string text = outside.text.toStdString();
        LocalRecordingDetail detail = *model->detail.get();
        detail.title = text;
        // A speaker not among the recording's speakers is named on a plain label.
        detail.turns[0].speakerID.reset();
        detail.turns[0].label = text;
        detail.turns[0].text = text;
        model->detail.set(detail);
        model->message.set(text);
        test::settleLayouts(*page);

        QLabel* title = holding(*page, "title", outside.text);
        ASSERT_TRUE(title) << "the title";
        expectDrawnAsWritten(title, outside.text);
        auto* list = page->findChild<TranscriptList*>();
        ASSERT_TRUE(list);
        TurnRow* row = list->rowOf(detail.turns[0].id);
        ASSERT_TRUE(row);
        QLabel* speaker = holding(*row, "label", outside.text);
        ASSERT_TRUE(speaker) << "the speaker's name";
        expectDrawnAsWritten(speaker, outside.text);
        test::expectShownAsWritten(row->text(), outside.text);
        QLabel* message = holding(*page, "message", outside.text);
        ASSERT_TRUE(message) << "the model's error message";
        test::expectShownAsWritten(*message, outside.text);
    }
}

// The appearance changes while the page shows, as the program changes it:
// the icon of Show in Folder takes the new scheme's colour, as its text does.
TEST_F(PageHeaderTest, TheButtonIconFollowsAChangeOfAppearanceWhileShown) {
    const ScopeExit restore([saved = QApplication::palette()] { QApplication::setPalette(saved); });
    auto* button = page->findChild<QAbstractButton*>("showInFolder");
    ASSERT_NE(button, nullptr);
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        QApplication::setPalette(Theme::palette(scheme));
        QApplication::processEvents();
        // The colour of the icon's opaque pixels, the stroke's own.
        const QImage icon = button->icon().pixmap(button->iconSize(), 2.0).toImage();
        QColor stroke;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (qAlpha(icon.pixel(x, y)) == 255) stroke = QColor(icon.pixel(x, y));
            }
        }
        EXPECT_EQ(stroke, Theme::secondaryText.in(scheme)) << stroke.name().toStdString();
    }
}

}  // namespace
}  // namespace ruvel
