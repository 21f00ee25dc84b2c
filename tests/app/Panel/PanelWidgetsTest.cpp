/*
 * Drives the panel's widgets over a model built on a test archive, with its outward calls going to
 * seams that write them to a log. A test changes the model's or the recorder's values, or clicks
 * and types at a widget, then checks sizes, rendered pixels, texts and the log. Showing the view
 * and starting a recording hand work to the executor, so such checks wait with runUntil, and
 * checks that nothing further happens come after settle(). The second fixture repeats the setup
 * over a cut settings file, where there is no coordinator and the controls must stay dead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <string>

#include "Panel/JobButton.h"
#include "Panel/JobProgressView.h"
#include "Panel/MenuRow.h"
#include "Panel/MenuView.h"
#include "Panel/PanelState.h"
#include "Panel/RecordingSection.h"
#include "Panel/Spinner.h"
#include "Panel/WarningRow.h"
#include "Status/Warning.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/WrappedLines.h"
#include "Theme/DesignButton.h"
#include "Time/TimeZone.h"

namespace ruvel {
namespace {

const QColor paper(Qt::white);

class PanelWidgets : public test::ModelOverArchive {
protected:
    // Raised by the quit callback in the tests that pass one. GoogleTest builds a new fixture for
    // each test, so it starts from zero every time.
    int quits = 0;

    void SetUp() override {
        // make() goes first, because the next line already writes through `model`.
        make();
        model->openWindowAction = seams.windowOpener();
    }

    // The kind is fixed, so a caller varies only the action and the text.
    static Warning warning(WarningAction action, std::string text = "Transcriptions failed for 2 recordings") {
        return {WarningKind::transcriptionsFailed, std::move(text), action, true, std::nullopt};
    }
};

// Searches the whole tree below `root`. The name and the class must both match, so find<QWidget>
// is enough where only visibility or geometry matters. The widget stays owned by its parent, and
// the reference lasts only as long as that widget.
template <class T>
T& find(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

TEST_F(PanelWidgets, ThePanelIsAlways300Wide) {
    MenuView view(*model, [] {});
    view.adjustSize();
    EXPECT_EQ(view.width(), 300);
    // 400 letters without a space form one word that offers no place to break between words, which
    // is the hardest case for a fixed width.
    model->warnings.set({warning(WarningAction::retry, std::string(400, 'w')), warning(WarningAction::none)});
    model->message.set("The sync failed because the network is unreachable, and more words follow here");
    view.adjustSize();
    EXPECT_EQ(view.width(), 300);
}

// The detail line breaks between its figures, before a dot, never inside "about 58.9 hours left".
TEST_F(PanelWidgets, TheDetailBreaksOnlyBetweenFigures) {
    MenuView view(*model, [] {});
    Snapshot snapshot;
    snapshot.archive.recordings = 1234;
    snapshot.archive.waiting = 56;
    snapshot.balance = BalanceInfo{58.9, Timestamp(), std::nullopt, std::nullopt, {}, {}, false};
    // Set after the view is built, so the label has to follow the model rather than read it once.
    model->snapshot.set(snapshot);
    const auto& detail = find<QLabel>(view, "detail");
    test::expectBreaksOnlyBetweenFigures(detail.text(), detail.font(),
                                         {"1234 recordings", "56 waiting", "about 58.9 hours left"});
}

// The low balance's warning, as the core words it, keeps "about 58.9 hours
// left" on one line in the panel, where it broke before "hours".
TEST_F(PanelWidgets, TheLowBalanceWarningKeepsItsHoursWhole) {
    Snapshot snapshot;
    snapshot.session = {SessionState::Valid{}};
    snapshot.modelKeys[ModelProvider::elevenlabs] = KeyPresence::file;
    snapshot.balance = BalanceInfo{58.9, Timestamp(), std::nullopt, std::nullopt, {}, {}, false};
    Settings settings;
    // The limit must lie above the balance for the warning to appear: 58.9 hours are left and the
    // limit is 100.
    settings.transcription.lowCreditHours = 100;
    model->warnings.set(warnings(snapshot, settings, Timestamp(), TimeZone::utc()));
    MenuView view(*model, [] {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The label's width is read below as the width to wrap at, so the layouts must have come to
    // rest before that.
    test::settleLayouts(view);
    QLabel* text = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        // The label is recognised by the start of its text, so rewording the warning's opening
        // words means changing this line too.
        if (label->text().startsWith("ElevenLabs balance is low")) text = label;
    }
    ASSERT_NE(text, nullptr) << "no low-balance warning";
    QStringList lines = test::wrappedLines(text->text(), text->font(), text->contentsRect().width());
    // A text that fits one line would pass the checks below without proving anything about where
    // it breaks.
    ASSERT_GT(lines.size(), 1) << "the warning fits one line: no break to look at";
    // No-break spaces (U+00A0) may hold the words of a figure together. They become plain spaces
    // here, so that the search below can be written with ordinary ones.
    for (QString& line : lines) line.replace(QChar(0x00A0), ' ');
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains("about 58.9 hours left");
    })) << lines.join(" | ").toStdString();
    test::expectBreaksOnlyBetweenFigures(text->text(), text->font(), {"about 58.9 hours left"});
    EXPECT_TRUE(test::saveRender(test::render(view, paper), "panel-low-balance.png"));
}

TEST_F(PanelWidgets, EachShowRefreshesOnce) {
    MenuView view(*model, [] {});
    for (int show = 1; show <= 2; ++show) {
        // Counted afresh in each pass, so the check is about one more reading per show, whatever
        // was logged before.
        const std::size_t before = seams.log->count("snapshot");
        view.show();
        ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("snapshot") == before + 1; }));
        // The wait above ends at the first reading. Letting the remaining work run gives a second,
        // unwanted one the chance to show up in the count.
        settle();
        EXPECT_EQ(seams.log->count("snapshot"), before + 1);
        // Calling show() on a visible widget changes nothing, so the view has to be hidden before
        // the second pass.
        view.hide();
    }
}

TEST_F(PanelWidgets, KeysOpenTheWindowAndQuit) {
    MenuView view(*model, [this] { ++quits; });
    view.show();
    QApplication::setActiveWindow(&view);
    // The keys are meant for the active window, so the test waits for activation and then gives
    // the view the focus before it types.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(view.isVisible());
    // Quitting is tried first because this key hides the view, and the check above needs it still
    // visible.
    QTest::keyClick(&view, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(seams.log->count("openWindow"), 1u);
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(find<MenuRow>(view, "openArchive").shortcutKey().isEmpty());
    EXPECT_EQ(find<MenuRow>(view, "openMain").shortcutKey().toString(QKeySequence::NativeText), "Ctrl+O");
}

// The panel is left open over a sync's end, an old problem's message above
// the rows: the sync's lines and the message go away, the rows rise, and
// "Quit Ruvel" comes to where "Open Ruvel" stood. A click meant for "Open
// Ruvel" as they move is taken by neither; one once they have settled is
// taken by the row that stands there.
TEST_F(PanelWidgets, ARowThatJustMovedUnderThePointerTakesNoClick) {
    // Held as the tray holds it: a window as large as the panel, whatever it shows.
    QWidget window;
    auto* holder = new QVBoxLayout(&window);
    holder->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize ties the window to the layout's size hint, so it shrinks with the panel when
    // lines go away. The margins are zero so that the panel fills the window to its edges.
    holder->setSizeConstraint(QLayout::SetFixedSize);
    auto* view = new MenuView(*model, [this] { ++quits; });
    holder->addWidget(view);
    const std::size_t readings = seams.log->count("snapshot");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The reading that showing the panel sets off is awaited first, before the test puts its own
    // sync state into the model.
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("snapshot") == readings + 1; }));
    model->message.set("The sync failed because Plaud could not be reached; the next sync tries again");
    model->running.set(JobKind::sync);
    model->progress.set(
        JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 91, 101, std::nullopt}, false});
    QApplication::processEvents();
    const MenuRow& openMain = find<MenuRow>(*view, "openMain");
    const MenuRow& quit = find<MenuRow>(*view, "quit");
    // Kept in the window's coordinates: the row will move, but the point a user aims at stays
    // where it is.
    const QPoint aimed = openMain.mapTo(&window, openMain.rect().center());
    EXPECT_TRUE(test::saveRender(window.grab().toImage(), "panel-syncing.png"));

    model->running.set(std::nullopt);
    model->progress.set(std::nullopt);
    model->message.set(std::nullopt);
    QApplication::processEvents();
    // Taken after the rows have moved, so a full rowSettling counted from here cannot end before
    // the same span counted from the move.
    const auto settled = std::chrono::steady_clock::now();
    ASSERT_EQ(window.childAt(aimed), &quit) << "the rows did not rise as at a sync's end";
    // Sent to the native window and not to a widget, so that Qt itself finds the row under the
    // point, as it does for a real pointer.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, aimed);
    // Gives a click that was wrongly accepted time to reach the log before the two zero checks.
    settle();
    EXPECT_EQ(quits, 0) << "a click meant for Open Ruvel quit";
    EXPECT_EQ(seams.log->count("openWindow"), 0u);

    // The same point and the same row as before: only the time that has passed makes the second
    // click count.
    ASSERT_TRUE(test::runUntil([&] { return std::chrono::steady_clock::now() - settled >= rowSettling; }));
    ASSERT_EQ(window.childAt(aimed), &quit);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, aimed);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(test::saveRender(window.grab().toImage(), "panel-sync-ended.png"));
}

TEST_F(PanelWidgets, ADisabledRowFadesAndTakesNoHoverFill) {
    const auto drawn = [](bool enabled, bool hovered) {
        MenuRow row("Open archive", LineIcon::folder);
        row.resize(276, 28);
        row.setEnabled(enabled);
        if (hovered) {
            // The hover is made by hand with an enter event at (200, 14), inside the 276 by 28
            // row, so the result does not depend on where the real pointer is.
            QEnterEvent enter(QPointF(200, 14), QPointF(200, 14), QPointF(200, 14));
            QApplication::sendEvent(&row, &enter);
        }
        return test::render(row, paper);
    };
    const QImage plain = drawn(true, false);
    const QImage hovered = drawn(true, true);
    // Hovered as well as disabled: a missing fill then comes from the disabled state and not from
    // a missing hover.
    const QImage disabled = drawn(false, true);
    // Empty space at the right end of the row.
    EXPECT_EQ(plain.pixelColor(250, 14), paper);
    EXPECT_NE(hovered.pixelColor(250, 14), paper);
    EXPECT_EQ(disabled.pixelColor(250, 14), paper);
    // Returns the lowest grey value in the image, from 0 for black to 255 for white; a blank white
    // image gives 255. Ink of grey 40 drawn at 0.45 over white becomes about 0.45 * 40 + 0.55 *
    // 255 = 158, which is 118 lighter and so clears the margin of 80 asked for below.
    const auto darkest = [](const QImage& image) {
        int least = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
        }
        return least;
    };
    // At 0.45 over white the darkest ink lies about halfway to white.
    EXPECT_GT(darkest(disabled), darkest(plain) + 80);
}

TEST_F(PanelWidgets, ALongWarningWrapsWithItsButtonBesideTheFirstLine) {
    QWidget box;
    // The width is fixed so that the long text can only grow downwards; adjustSize() then finds
    // the height that goes with it.
    box.setFixedWidth(276);
    auto* column = new QVBoxLayout(&box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new WarningRow(*model, warning(WarningAction::retry,
                                               "Transcriptions failed for 12 recordings "
                                               "because the engine refused them; retry "
                                               "after checking the key and the balance."));
    column->addWidget(row);
    box.show();
    box.adjustSize();
    QWidget* control = row->findChild<QWidget*>("warningControl");
    ASSERT_NE(control, nullptr);
    EXPECT_GT(row->height(), 3 * 16);
    // A position of 0 means the button sits at the top of its parent. Centred against the wrapped
    // text it would lie lower.
    EXPECT_EQ(control->y(), 0);
    EXPECT_GT(control->x(), 150);
}

TEST_F(PanelWidgets, TheVideoMenuHoldsTwoItems) {
    RecordingSection section(*model, [] {});
    const QList<QAction*> items = section.videoMenu().actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Audio and screen");
    EXPECT_EQ(items[1]->text(), "Audio and window…");
    // Triggers the action directly, so no popup has to open and block the test.
    items[1]->trigger();
    EXPECT_TRUE(executor.runUntil([&] { return seams.log->count("start") == 1; }));
    // count() goes by the call's name alone, while only() gives the entries with their arguments,
    // which is what tells a window recording from one with sound alone.
    EXPECT_EQ(seams.log->only({"start"}), std::vector<std::string>{"start(window)"});
}

TEST_F(PanelWidgets, TheRecordButtonStartsSoundAlone) {
    RecordingSection section(*model, [] {});
    section.show();
    QTest::mouseClick(&find<DesignButton>(section, "recordButton"), Qt::LeftButton);
    EXPECT_TRUE(executor.runUntil([&] { return seams.log->count("start") == 1; }));
    EXPECT_EQ(seams.log->only({"start"}), std::vector<std::string>{"start(audio)"});
}

TEST_F(PanelWidgets, TheBarPausesResumesAndStops) {
    RecordingSection section(*model, [] {});
    section.show();
    seams.recorder->textValue.set(RecordingText{"00:04", false, "Window", false});
    auto& pause = find<DesignButton>(section, "pauseButton");
    EXPECT_TRUE(pause.isVisible());
    QTest::mouseClick(&pause, Qt::LeftButton);
    // The test publishes the paused state itself. The same button then reads "Resume", and its
    // next click has to send resume instead of pause.
    seams.recorder->textValue.set(RecordingText{"00:04", true, "Window", false});
    EXPECT_EQ(pause.text(), "Resume");
    QTest::mouseClick(&pause, Qt::LeftButton);
    QTest::mouseClick(&find<DesignButton>(section, "stopButton"), Qt::LeftButton);
    EXPECT_TRUE(executor.runUntil([&] { return seams.log->count("stop") == 1; }));
    // The whole list is compared, so a call made twice or in another order fails as well as a
    // missing one.
    EXPECT_EQ(seams.log->only({"pause", "resume", "stop"}),
              (std::vector<std::string>{"pause", "resume", "stop(stop)"}));
    // With the last field true the stop is under way, and neither button may be pressed again.
    seams.recorder->textValue.set(RecordingText{"00:05", false, "Window", true});
    EXPECT_FALSE(pause.isEnabled());
    EXPECT_FALSE(find<DesignButton>(section, "stopButton").isEnabled());
    seams.recorder->finishStop();
}

// The video text reads whole in the 300-wide panel, beside "Resume" too,
// and the buttons stay at the row's end.
TEST_F(PanelWidgets, TheVideoTextGetsTheWidthItsLineLeaves) {
    MenuView view(*model, [] {});
    view.show();
    // The second text is the tighter case: the time is longer, and being paused puts "Resume" on
    // the button.
    for (const RecordingText& text :
         {RecordingText{"12:34", false, "Window", false}, RecordingText{"1:02:34", true, "Video ended", false}}) {
        SCOPED_TRACE(*text.video);
        seams.recorder->textValue.set(text);
        view.adjustSize();
        QApplication::processEvents();
        auto& video = find<QWidget>(view, "videoText");
        auto& stop = find<DesignButton>(view, "stopButton");
        const QWidget& section = *video.parentWidget();
        EXPECT_TRUE(video.isVisible());
        EXPECT_EQ(video.width(), section.width());
        // horizontalAdvance() is the width of the unbroken text, so a smaller content area would
        // mean that part of it is cut off.
        EXPECT_GE(video.contentsRect().width(),
                  video.fontMetrics().horizontalAdvance(QString::fromStdString(*text.video)));
        // The button's right edge is converted to the section's coordinates, because the button
        // may sit in a nested widget. mapTo() needs the section to be one of its ancestors.
        EXPECT_EQ(stop.mapTo(&section, QPoint(stop.width(), 0)).x(), section.width());
    }
    // Without a video text the recording goes on, but the widget has to give up its place.
    seams.recorder->textValue.set(RecordingText{"12:34", false, std::nullopt, false});
    EXPECT_FALSE(find<QWidget>(view, "videoText").isVisible());
}

TEST_F(PanelWidgets, TheMeterMovesToTheLevelOverATenthOfASecond) {
    LevelMeter meter;
    meter.setFill(36);
    EXPECT_EQ(meter.target(), 36);
    // The target changes at once while the drawn fill lags behind, so right after setFill() the
    // two must differ.
    EXPECT_LT(meter.shown(), 36);
    // The limit of one second is far above the tenth the movement takes, which leaves room for a
    // slow machine.
    EXPECT_TRUE(test::runUntil([&] { return meter.shown() == 36; }, std::chrono::milliseconds(1000)));
}

TEST_F(PanelWidgets, CancelOnARunningSyncAsksItToStopOnce) {
    MenuView view(*model, [] {});
    view.show();
    model->running.set(JobKind::sync);
    model->progress.set(JobProgress{JobKind::sync, std::nullopt, false});
    DesignButton* cancel = nullptr;
    for (DesignButton* button : view.findChildren<DesignButton*>()) {
        // Visibility counts too, since a hidden button may carry the same text.
        if (button->text() == "Cancel" && button->isVisible()) cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(find<DesignButton>(view, "syncButton").isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    settle();
    // Filtering on both names shows two things at once: the stop was requested a single time, and
    // the sync was not cancelled outright.
    EXPECT_EQ(seams.log->only({"requestStop", "cancel"}), std::vector<std::string>{"requestStop(sync)"});
}

TEST_F(PanelWidgets, LoginShowsCancelAndNoLoginButton) {
    model->warnings.set(
        {{WarningKind::notLoggedIn, "Not logged in to Plaud", WarningAction::logIn, true, std::nullopt}});
    MenuView view(*model, [] {});
    view.show();
    // Checked before the login starts, so that the button's absence later on means something.
    EXPECT_NE(view.findChild<QWidget*>("warningControl"), nullptr);
    model->running.set(JobKind::login);
    settle();
    // findChild() also finds hidden widgets, so a null result means that the button is gone and
    // not merely out of sight. The settle() above lets that removal happen.
    EXPECT_EQ(view.findChild<QWidget*>("warningControl"), nullptr);
    auto& cancel = find<DesignButton>(view, "cancelLogin");
    EXPECT_TRUE(cancel.isVisible());
    EXPECT_LT(cancel.y(), find<DesignButton>(view, "syncButton").y());
    QTest::mouseClick(&cancel, Qt::LeftButton);
    // Read without waiting: the call has to be made during the click itself. A login is cancelled,
    // where a sync is only asked to stop.
    EXPECT_EQ(seams.log->only({"cancel"}), std::vector<std::string>{"cancel(login)"});
}

TEST_F(PanelWidgets, AJobButtonSpinsForItsOwnKind) {
    JobButton button(*model, "Sync now", JobKind::sync, false, [] {});
    button.show();
    EXPECT_TRUE(button.button().isVisible());
    EXPECT_TRUE(button.button().isEnabled());
    model->running.set(JobKind::sync);
    EXPECT_FALSE(button.button().isVisible());
    EXPECT_GE(button.spinner().width(), 28);
    // Another kind of job brings the button back but keeps it disabled, as long as that job runs.
    model->running.set(JobKind::fullCheck);
    EXPECT_TRUE(button.button().isVisible());
    EXPECT_FALSE(button.button().isEnabled());
}

// How far apart the channels of the most coloured pixel of `image` lie: 0 for greys.
int mostColoured(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel of (200, 30, 40) counts as 200 - 30 = 170, whatever its brightness.
            const int channels[] = {pixel.red(), pixel.green(), pixel.blue()};
            most =
                std::max(most, *std::max_element(channels, channels + 3) - *std::min_element(channels, channels + 3));
        }
    }
    return most;
}

TEST_F(PanelWidgets, AnAvailableRecordButtonShowsItsRedDot) {
    MenuView view(*model, [] {});
    view.show();
    // The limits lie far apart on purpose: above 100 for the available button here, below 16 for
    // the disabled one further down.
    EXPECT_GT(mostColoured(test::render(find<DesignButton>(view, "recordButton"), paper)), 100);
}

// A settings file cut in half: no coordinator.
class WithoutSettings : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make(givenCut());
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the test does not run
        // with a coordinator present.
        ASSERT_EQ(model->coordinator(), nullptr);
    }
};

// The recording controls look and are disabled (no red dot promises a
// recording), the status row that would wait for good gives way to the
// error, and nothing that needs the settings reacts.
TEST_F(WithoutSettings, NothingWaitsAndNothingThatCannotWorkIsOffered) {
    MenuView view(*model, [] {});
    view.show();
    auto& record = find<DesignButton>(view, "recordButton");
    auto& menu = find<DesignButton>(view, "videoMenuButton");
    EXPECT_FALSE(record.isEnabled());
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_LT(mostColoured(test::render(record, paper)), 16);
    QTest::mouseClick(&record, Qt::LeftButton);
    QTest::mouseClick(&menu, Qt::LeftButton);
    // Lets pending work run first, so that a start set off by either click would be in the log by
    // now.
    settle();
    EXPECT_EQ(seams.log->count("start"), 0u);
    EXPECT_TRUE(find<QWidget>(view, "configError").isVisible());
    EXPECT_FALSE(find<QWidget>(view, "headline").isVisible());
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            EXPECT_NE(label->text().toStdString(), "Reading…");
        }
    }
    EXPECT_FALSE(find<MenuRow>(view, "openArchive").isEnabled());
    EXPECT_FALSE(find<DesignButton>(view, "syncButton").isEnabled());
}

}  // namespace
}  // namespace ruvel
