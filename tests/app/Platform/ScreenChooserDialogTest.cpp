/*
 * Drives the dialog that asks which window or screen to record, through the chooser that opens it
 * and hands back one answer: the index of the chosen item, or none. The fixture collects the
 * answers in a list, so that a missing answer and a second one both fail. Most tests pass made-up
 * choices; the last one lets the picker of the loaded capture module list real windows on an X
 * server of its own and follows the choice to the resulting filter.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/LoadedModule.h"
#include "Platform/ScreenChooserDialog.h"
#include "Support/RunUntil.h"
#include "Support/TestServices.h"
#include "Support/TestWindow.h"
#include "Support/XvfbServer.h"

namespace ruvel {
namespace {

using FilterKind = ContentFilter::Kind;
using Answer = std::optional<std::size_t>;

// The empty title has to come out as "Untitled window", and the dash checks text beyond ASCII. A
// window's row shows its title alone, a display's row its size too, as in "DP-1, 1920 × 1080".
const std::vector<ScreenChoice> windows{{"Notes", 800, 600}, {"", 400, 300}, {"Call — Browser", 1280, 720}};
const std::vector<ScreenChoice> displays{{"DP-1", 1920, 1080}, {"HDMI-1", 2560, 1440}};

// The answer callbacks write into the fixture, and each test opens its dialogs through the one
// chooser.
class ScreenChooserDialogTest : public testing::Test {
protected:
    QObject context;
    DialogScreenChooser chooser{context};
    std::vector<Answer> answers;

    // Opens a pick and waits for its dialog.
    ScreenChooserDialog& open(FilterKind kind, const std::vector<ScreenChoice>& choices, std::stop_token stop = {}) {
        // The dialog is not expected to be there when choose() returns, so its pointer is tested
        // before it is used.
        chooser.choose(kind, choices, stop, [this](Answer answer) { answers.push_back(answer); });
        EXPECT_TRUE(test::runUntil([&] { return chooser.dialog() && chooser.dialog()->isVisible(); }));
        return *chooser.dialog();
    }

    // Lets the events run, then expects exactly `expected`.
    void expectAnswers(const std::vector<Answer>& expected) {
        // The first wait ends with the first answer; the 100 ms after it leave room for a wrong
        // second one, which the comparison of the whole list then catches.
        EXPECT_TRUE(test::runUntil([&] { return !answers.empty(); }));
        test::runUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(answers, expected);
    }

    static std::vector<QString> rows(ScreenChooserDialog& dialog) {
        std::vector<QString> shown;
        for (int row = 0; row < dialog.list().count(); ++row) shown.push_back(dialog.list().item(row)->text());
        return shown;
    }
};

TEST_F(ScreenChooserDialogTest, EachModeListsItsOwnKind) {
    ScreenChooserDialog& windowDialog = open(FilterKind::window, windows);
    EXPECT_EQ(windowDialog.windowTitle(), "Choose a window to record");
    EXPECT_EQ(rows(windowDialog), (std::vector<QString>{"Notes", "Untitled window", "Call — Browser"}));
    EXPECT_EQ(windowDialog.parent(), nullptr);
    windowDialog.reject();
    expectAnswers({std::nullopt});

    answers.clear();
    ScreenChooserDialog& displayDialog = open(FilterKind::display, displays);
    EXPECT_EQ(displayDialog.windowTitle(), "Choose a screen to record");
    EXPECT_EQ(rows(displayDialog), (std::vector<QString>{"DP-1, 1920 × 1080", "HDMI-1, 2560 × 1440"}));
    displayDialog.reject();
}

TEST_F(ScreenChooserDialogTest, RecordAndDoubleClickAnswerTheChosenItemOnce) {
    ScreenChooserDialog& dialog = open(FilterKind::window, windows);
    dialog.list().setCurrentRow(2);
    QTest::mouseClick(&dialog.recordButton(), Qt::LeftButton);
    // The answer is the row's index counted from zero, so row 2 is the third window.
    expectAnswers({2});

    // Without this the old answer would end the next wait at once and stay in the list compared.
    answers.clear();
    ScreenChooserDialog& again = open(FilterKind::display, displays);
    QListWidget& list = again.list();
    // The item's rectangle is in the viewport's coordinates, so the mouse events go to the
    // viewport and not to the list itself.
    const QRect second = list.visualItemRect(list.item(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, second.center());
    // The single click before the double click only selects; one answer comes from the two.
    expectAnswers({1});
}

TEST_F(ScreenChooserDialogTest, CancelEscAndClosingAnswerNoneOnce) {
    const std::vector<std::function<void(ScreenChooserDialog&)>> ways{
        [](ScreenChooserDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        },
        [](ScreenChooserDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](ScreenChooserDialog& dialog) { dialog.close(); },
    };
    for (const auto& way : ways) {
        answers.clear();
        // Each way gets a dialog opened for it, since the one before has already answered.
        way(open(FilterKind::window, windows));
        expectAnswers({std::nullopt});
    }
}

TEST_F(ScreenChooserDialogTest, AnEmptyWindowListSaysSoAndCannotRecord) {
    ScreenChooserDialog& dialog = open(FilterKind::window, {});
    auto* empty = dialog.findChild<QLabel*>("emptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No window to record");
    EXPECT_FALSE(dialog.recordButton().isEnabled());
    // Return must not record with nothing to choose: had it answered, the list below would hold
    // more than the one none from reject().
    QTest::keyClick(&dialog, Qt::Key_Return);
    dialog.reject();
    expectAnswers({std::nullopt});
}

TEST_F(ScreenChooserDialogTest, AStopClosesThePickAsACancel) {
    std::stop_source stop;
    ScreenChooserDialog& dialog = open(FilterKind::display, displays, stop.get_token());
    // The dialog may be hidden or already deleted once the stop is handled; the QPointer turns
    // null in the second case, and the wait below accepts both.
    const QPointer<ScreenChooserDialog> shown = &dialog;
    // The stop is requested on another thread, where stop callbacks run, while the dialog belongs
    // to this one; the join makes sure the request was made before the wait.
    std::thread([&] { stop.request_stop(); }).join();
    expectAnswers({std::nullopt});
    EXPECT_TRUE(test::runUntil([&] { return !shown || !shown->isVisible(); }));
}

TEST_F(ScreenChooserDialogTest, AStopBeforeTheDialogShowsAnswersNone) {
    std::stop_source stop;
    stop.request_stop();
    // open() is of no use here, as it waits for a visible dialog.
    chooser.choose(FilterKind::window, windows, stop.get_token(), [this](Answer answer) { answers.push_back(answer); });
    expectAnswers({std::nullopt});
}

// The real X11 picker over its own server, as the program takes it from the
// capture module, answered through the program's dialog.
TEST(ScreenChooserOverX11, ChoosingAListedWindowGivesItsFilter) {
    test::XvfbServer server;
    RUVEL_NEED_SERVICE(server.running(), "Xvfb: " + server.failure());
    test::TestWindow shown(server.display(), "Standup notes", 640, 360, 0x3366CC);
    // A second window makes the test choose by title and not take whatever is listed.
    test::TestWindow other(server.display(), "Other", 320, 240, 0x3366CC);
    shown.sync();
    QObject context;
    auto chooser = std::make_shared<DialogScreenChooser>(context);
    const std::shared_ptr<ScreenPicker> picker =
        loadedScreenBackend(screenBackendModule, {{"DISPLAY", server.display()}}, chooser).picker;
    std::optional<PickAnswer> answer;
    picker->pick(RecordingMode::window, {}, [&](PickAnswer given) { answer = std::move(given); });
    ASSERT_TRUE(test::runUntil([&] { return chooser->dialog() && chooser->dialog()->isVisible(); }));
    QListWidget& list = chooser->dialog()->list();
    const QList<QListWidgetItem*> found = list.findItems("Standup notes", Qt::MatchExactly);
    // Exactly one match is needed before front() is used below.
    ASSERT_EQ(found.size(), 1);
    list.setCurrentItem(found.front());
    QTest::mouseClick(&chooser->dialog()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<ContentFilter>(*answer));
    const auto& filter = std::get<ContentFilter>(*answer);
    EXPECT_EQ(filter.kind, ContentFilter::Kind::window);
    // The size is that of "Standup notes", 640 by 360; the other window's 320 by 240 would show a
    // wrong choice.
    EXPECT_EQ(filter.width, 640);
    EXPECT_EQ(filter.height, 360);
    picker->deactivate(filter);
}

}  // namespace
}  // namespace ruvel
