/*
 * Checks a two-way link between the keyboard focus and a value that names the focused field by its
 * key. Setting the value moves the focus, and focus moved by the user changes the value; nullopt
 * stands for no bound field having it. Most checks wait through runUntil, so a change may arrive a
 * little later.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <vector>

#include "Support/RunUntil.h"
#include "Views/FocusBinding.h"

namespace ruvel {
namespace {

using test::runUntil;

// Two key fields bound by provider, and a button that is bound to nothing.
class FocusBindingTest : public testing::Test {
protected:
    FocusBindingTest() {
        auto* layout = new QVBoxLayout(&window);
        // The layout makes the window the parent of the widgets, so they are deleted with it. The
        // order also sets the tab chain, which the Backtab step relies on.
        for (QWidget* widget : std::vector<QWidget*>{openAI, eleven, other}) layout->addWidget(widget);
        binding.bind(*openAI, "openai");
        binding.bind(*eleven, "elevenlabs");
        // Subscribed before the window is shown, so the focus given at the start may be logged
        // too; told is cleared below to leave only the moves of the test.
        watching = binding.focus.subscribe([this](const std::optional<std::string>& now) { told.push_back(now); });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The window gave its first field the focus.
        EXPECT_EQ(binding.focus.get(), "openai");
        told.clear();
    }

    QWidget window;
    QLineEdit* openAI = new QLineEdit;
    QLineEdit* eleven = new QLineEdit;
    QPushButton* other = new QPushButton("Save");
    // Declared after the window it points to, so it is destroyed before it.
    FocusBinding<std::string> binding{&window};
    std::vector<std::optional<std::string>> told;
    Observation watching;
};

TEST_F(FocusBindingTest, SettingTheValueMovesTheFocus) {
    binding.focus.set("elevenlabs");
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == eleven; }));
    binding.focus.set("openai");
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == openAI; }));
    binding.focus.set(std::nullopt);
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() != openAI; }));
    // The focus must leave the bound fields altogether, not pass on to the next one.
    EXPECT_NE(QApplication::focusWidget(), eleven);
    EXPECT_EQ(binding.focus.get(), std::nullopt);
    // Moving the focus by setting the value must not come back as a second report of the same key.
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"elevenlabs", "openai", std::nullopt}))
        << "each move told once";
}

TEST_F(FocusBindingTest, TheValueFollowsTheFocusTheUserMoves) {
    QTest::mouseClick(eleven, Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return binding.focus.get() == "elevenlabs"; }));
    QTest::keyClick(eleven, Qt::Key_Backtab);
    EXPECT_TRUE(runUntil([&] { return binding.focus.get() == "openai"; }));
    // The button has no key, so the value becomes empty although a widget of the window still has
    // the focus.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(runUntil([&] { return binding.focus.get() == std::nullopt; }));
    EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"elevenlabs", "openai", std::nullopt}));
}

TEST_F(FocusBindingTest, ClearingDoesNotTakeTheFocusFromAnUnboundControl) {
    other->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == other; }));
    // With the focus on the button no bound field has it, so an empty value already holds and
    // there is nothing to take away.
    binding.focus.set(std::nullopt);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(FocusBindingTest, AFieldThatGoesIsUnbound) {
    binding.focus.set("openai");
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == openAI; }));
    delete openAI;
    EXPECT_TRUE(runUntil([&] { return binding.focus.get() == std::nullopt; }));
    // Recorded after the deletion, as Qt may have passed the focus on or left it nowhere. The next
    // call must leave that as it is.
    QWidget* const focused = QApplication::focusWidget();
    binding.focus.set("openai");
    EXPECT_EQ(QApplication::focusWidget(), focused) << "no field of that key is left";
    // The remaining field must still answer to its key after the other one is gone.
    binding.focus.set("elevenlabs");
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == eleven; }));
}

}  // namespace
}  // namespace ruvel
