/*
 * Checks the diagnostics pane: its view state, the triple click that opens the developer box, and
 * the pane itself over a model with faked services. The first two tests use plain values and
 * times. The pane tests mostly hold the coordinator's answer back, look at the pane while a run is
 * under way, then release a list of checks and look at the rows. Widgets are found by object name,
 * so renaming one in the pane breaks these tests.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include "Base/Log.h"
#include "Panel/Spinner.h"
#include "Support/ModelOverArchive.h"
#include "Support/RunUntil.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"
#include "Window/DiagnosticsPane.h"

namespace ruvel {
namespace {

using std::chrono::milliseconds;

TEST(DiagnosticsViewTable, PlaceholderSpinnerCopyAndDeveloper) {
    struct Case {
        bool coordinator, copied, running, checks, showDeveloper, byEnvironment;
        DiagnosticsView view;
    };
    // Stays empty: in the third field of the view it stands for runs that can be had, where the
    // last case has the reason why not.
    const std::optional<std::string> runs;
    const std::string unreadable = "The settings cannot be read";
    // The six flags come in the order of the arguments, then the view they must give. Two cases
    // differ only in which of the last two flags is set and expect the same view, so either one is
    // enough to show the developer box.
    for (const Case& c : {
             Case{true, false, true, false, false, false, {"Copy log command", true, runs, "Reading\u2026", false}},
             Case{true, false, false, false, false, false, {"Copy log command", false, runs, "No checks yet", false}},
             // A later run keeps the rows of the last one: no placeholder.
             Case{true, true, true, true, false, false, {"Copied", true, runs, std::nullopt, false}},
             Case{true, false, false, true, true, false, {"Copy log command", false, runs, std::nullopt, true}},
             Case{true, false, false, true, false, true, {"Copy log command", false, runs, std::nullopt, true}},
             // Without settings no run ever comes: nothing promises one.
             Case{false, true, false, false, false, true, {"Copied", false, unreadable, unreadable, true}},
         }) {
        EXPECT_EQ(diagnosticsView(c.coordinator, c.copied, c.running, c.checks, c.showDeveloper, c.byEnvironment),
                  c.view)
            << c.coordinator << c.copied << c.running << c.checks << c.showDeveloper << c.byEnvironment;
    }
}

TEST(ClickRunCount, ThreeQuickPressesMakeATripleClick) {
    ClickRun clicks(milliseconds(400));
    // The interval counts from one press to the next, not over the whole run: 1000 to 1600 is 600
    // ms, but both gaps are 300.
    EXPECT_FALSE(clicks.press(milliseconds(1000)));
    EXPECT_FALSE(clicks.press(milliseconds(1300)));
    EXPECT_TRUE(clicks.press(milliseconds(1600)));
    // The count starts again: a fourth press is a first one.
    EXPECT_FALSE(clicks.press(milliseconds(1700)));
    EXPECT_FALSE(clicks.press(milliseconds(1800)));
    EXPECT_TRUE(clicks.press(milliseconds(1900)));
    // A pause longer than the interval breaks the run.
    EXPECT_FALSE(clicks.press(milliseconds(5000)));
    EXPECT_FALSE(clicks.press(milliseconds(5300)));
    // 5701 comes 401 ms after 5300, one more than the interval, so it counts as a first press;
    // 5800 is then the second and 5900 the third.
    EXPECT_FALSE(clicks.press(milliseconds(5701)));
    EXPECT_FALSE(clicks.press(milliseconds(5800)));
    EXPECT_TRUE(clicks.press(milliseconds(5900)));
}

DiagnosticCheck check(DiagnosticCheck::Kind kind, bool ok, std::string message) {
    return {kind, ok, std::move(message), std::nullopt};
}

// The failed check stands in the middle, so one list gives rows of both kinds, and tests can pick
// the failed one by index 1.
const std::vector<DiagnosticCheck> threeChecks{
    check(DiagnosticCheck::Kind::settings, true, "Settings read"),
    check(DiagnosticCheck::Kind::session, false, "Not logged in to Plaud"),
    check(DiagnosticCheck::Kind::archiveWritable, true, "The archive folder is writable"),
};

class DiagnosticsPaneTest : public test::ModelOverArchive {
protected:
    template <class T>
    static T& find(QWidget& root, const char* name) {
        T* found = root.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The rows share one object name, and the tests index this list, so it must come in the order
    // of the checks.
    static std::vector<QWidget*> rows(QWidget& pane) {
        std::vector<QWidget*> found;
        for (QWidget* row : pane.findChildren<QWidget*>("check")) found.push_back(row);
        return found;
    }

    // Reads a dynamic property from each row; a row that never set it counts as having no
    // separator.
    static std::vector<bool> separators(QWidget& pane) {
        std::vector<bool> found;
        for (QWidget* row : rows(pane)) found.push_back(row->property("separator").toBool());
        return found;
    }

    // Presses on "Checks" `gaps` apart, as Qt reports them: a quick second press comes as a double click.
    static void press(QWidget& heading, const std::vector<int>& gaps) {
        // Kept between calls, so timestamps go on rising through a test. The first gap of a call
        // is therefore the pause since the last press of the call before.
        static ulong time = 100'000;
        // Gaps of 1000, 150 and 150 give a press, a double click and a press: after a double click
        // the flag is false, so the third comes as a plain press again. A heading that listened
        // for one kind of event alone would miss part of the run.
        bool afterPress = false;
        for (int gap : gaps) {
            time += ulong(gap);
            const bool second = afterPress && gap < 400;
            QMouseEvent event(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(5, 5),
                              heading.mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            // The pane can take the time from the event, so the test needs no real waiting between
            // presses.
            event.setTimestamp(time);
            QApplication::sendEvent(&heading, &event);
            afterPress = !second;
        }
    }

    void show(DiagnosticsPane& pane) {
        pane.resize(800, 600);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
};

TEST_F(DiagnosticsPaneTest, TheFirstShowReadsUntilTheChecksCome) {
    make();
    // Must come before the pane is shown, since showing it starts the run. The call then stays
    // open, and waiting() turns 1 once it has reached the coordinator.
    seams.coordinator->hold("diagnostics");
    DiagnosticsPane pane(*model);
    show(pane);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    EXPECT_EQ(find<ThemeLabel>(pane, "placeholder").text(), "Reading\u2026");
    EXPECT_TRUE(find<Spinner>(pane, "running").isVisible());
    EXPECT_FALSE(find<DesignButton>(pane, "runAgain").isVisible());

    ASSERT_TRUE(seams.coordinator->release("diagnostics", threeChecks));
    // The release only hands over the answer; the model takes it in on the executor, so the rows
    // are there once the running flag has dropped.
    ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
    EXPECT_FALSE(find<ThemeLabel>(pane, "placeholder").isVisible());
    EXPECT_TRUE(find<DesignButton>(pane, "runAgain").isVisible());
    ASSERT_EQ(rows(pane).size(), 3u);
    // A separator belongs to a row that has another above it, so the first has none.
    EXPECT_EQ(separators(pane), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(rows(pane)[1]->findChild<QLabel*>("message")->text(), "Not logged in to Plaud");
    EXPECT_NE(rows(pane)[1]->findChild<QWidget*>("failed"), nullptr);
    EXPECT_NE(rows(pane)[0]->findChild<QWidget*>("passed"), nullptr);
}

// Checks that come while the pane shows, more than its height holds: each
// row keeps the height of its message, and the list scrolls.
TEST_F(DiagnosticsPaneTest, ChecksThatComeWhileShownKeepTheirHeight) {
    make();
    seams.coordinator->hold("diagnostics");
    DiagnosticsPane pane(*model);
    show(pane);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    std::vector<DiagnosticCheck> many;
    // Goes round the three checks until there are 20; the last, at 19, is again the failed one, as
    // 19 % 3 is 1.
    for (int at = 0; at < 20; ++at) many.push_back(threeChecks[std::size_t(at) % threeChecks.size()]);
    ASSERT_TRUE(seams.coordinator->release("diagnostics", many));
    ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
    ASSERT_EQ(rows(pane).size(), many.size());
    // The rows were added to a pane already on screen, so their layout needs a turn of the event
    // loop before heights mean anything.
    QTest::qWait(50);
    for (QWidget* row : rows(pane)) {
        // Rows squeezed to fit the pane would be lower than their wrapped message needs at this
        // width.
        EXPECT_GE(row->height(), row->heightForWidth(row->width()))
            << row->findChild<QLabel*>("message")->text().toStdString();
    }
}

TEST_F(DiagnosticsPaneTest, OneCheckHasNoSeparator) {
    make();
    // Set before the pane is built, so the pane must make its rows from what the model already
    // has; it is never shown and starts no run.
    model->diagnostics.set({threeChecks[0]});
    DiagnosticsPane pane(*model);
    EXPECT_EQ(separators(pane), (std::vector<bool>{false}));
}

// A settings file cut in half by hand: no check can ever run. Nothing waits
// for one, nothing offers one; the log command can still be copied.
TEST_F(DiagnosticsPaneTest, WithoutSettingsNothingWaitsForChecksOrOffersThem) {
    make(givenCut());
    DiagnosticsPane pane(*model);
    show(pane);
    settle();
    EXPECT_EQ(find<ThemeLabel>(pane, "placeholder").text().toStdString(), "The settings cannot be read");
    EXPECT_FALSE(find<Spinner>(pane, "running").isVisible());
    auto& runAgain = find<DesignButton>(pane, "runAgain");
    // The button stays in its place but is disabled, with the reason as its tooltip.
    EXPECT_TRUE(runAgain.isVisible());
    EXPECT_EQ(runAgain.toolTip().toStdString(), "The settings cannot be read");
    // Goes through whatever buttons are visible rather than a list of names, so a button added to
    // the pane later is covered too.
    for (QAbstractButton* offered : pane.findChildren<QAbstractButton*>()) {
        if (offered->isVisible() && offered->objectName() != "copy") {
            EXPECT_FALSE(offered->isEnabled()) << offered->text().toStdString();
        }
    }
    EXPECT_TRUE(find<DesignButton>(pane, "copy").isEnabled());
}

TEST_F(DiagnosticsPaneTest, CopyPutsOnlyTheLogCommandOnTheClipboardForThePanesLife) {
    make();
    // The clipboard starts with two formats, so a copy that replaced just the text would leave the
    // old HTML behind. It takes ownership of the data, which is why nothing deletes it here.
    auto* before = new QMimeData;
    before->setHtml("<b>old</b>");
    before->setText("old");
    QGuiApplication::clipboard()->setMimeData(before);
    {
        DiagnosticsPane pane(*model);
        auto& copy = find<DesignButton>(pane, "copy");
        EXPECT_EQ(copy.text(), "Copy log command");
        QTest::mouseClick(&copy, Qt::LeftButton);
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(now->text().toStdString(), Log::showCommand);
        EXPECT_FALSE(now->hasHtml());
        EXPECT_EQ(copy.text(), "Copied");
        // Something else takes the clipboard while the button already reads "Copied"; a second
        // click must copy again and not rely on its label.
        QGuiApplication::clipboard()->setText("other");
        QTest::mouseClick(&copy, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Log::showCommand);
        EXPECT_EQ(copy.text(), "Copied");
    }
    // A new pane over the same model starts with the first label, so the copied state lives in the
    // pane and not in the model.
    DiagnosticsPane fresh(*model);
    EXPECT_EQ(find<DesignButton>(fresh, "copy").text(), "Copy log command");
}

TEST_F(DiagnosticsPaneTest, ThreeClicksOnChecksToggleTheDeveloperBox) {
    make();
    DiagnosticsPane pane(*model);
    show(pane);
    auto& heading = find<ThemeLabel>(pane, "checksHeading");
    auto& developer = find<QWidget>(pane, "developer");
    EXPECT_FALSE(developer.isVisible());
    // Two presses are not enough. The next call starts with a pause of 1000 ms, which breaks this
    // run; otherwise its first press would complete the triple.
    press(heading, {1000, 150});
    EXPECT_FALSE(developer.isVisible());
    press(heading, {1000, 150, 150});
    EXPECT_TRUE(developer.isVisible());
    press(heading, {1000, 150, 150});
    EXPECT_FALSE(developer.isVisible());
}

TEST_F(DiagnosticsPaneTest, TheEnvironmentShowsTheDeveloperBoxFromTheStart) {
    Environment debug = environment();
    debug["RUVEL_DEBUG"] = "1";
    // Builds the model directly instead of through make(), because the variable has to be in the
    // environment the model is given. Startup must then be awaited here.
    model = std::make_unique<AppModel>(debug, given());
    ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
    DiagnosticsPane pane(*model);
    show(pane);
    EXPECT_TRUE(find<QWidget>(pane, "developer").isVisible());
}

TEST_F(DiagnosticsPaneTest, ComingBackRunsAgainWithTheOldRowsShown) {
    make();
    seams.coordinator->hold("diagnostics");
    DiagnosticsPane pane(*model);
    show(pane);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("diagnostics", threeChecks));
    ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
    // The first run is over by now. Hiding and showing the pane starts a second, which is held
    // again because the hold outlasts a release.
    pane.hide();
    pane.show();
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    EXPECT_EQ(seams.log->count("diagnostics"), 2u);
    // The old three rows stay while the second run is open, and its single check then replaces
    // them rather than being added.
    EXPECT_EQ(rows(pane).size(), 3u);
    EXPECT_TRUE(find<Spinner>(pane, "running").isVisible());
    ASSERT_TRUE(seams.coordinator->release("diagnostics", std::vector<DiagnosticCheck>{threeChecks[1]}));
    ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
    EXPECT_EQ(rows(pane).size(), 1u);
}

}  // namespace
}  // namespace ruvel
