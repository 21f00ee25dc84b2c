#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <memory>

#include "Detail/RecordingDetailView.h"
#include "Support/ModelOverArchive.h"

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

    std::unique_ptr<RecordingDetailView> page;
};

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

}  // namespace
}  // namespace ruvel
