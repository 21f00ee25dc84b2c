// Renders of the main window in the states a person meets, light beside
// dark, for a person to look at. Written to this folder of the build tree.

#include <gtest/gtest.h>

#include <QPainter>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Theme/Theme.h"
#include "Window/CardGrid.h"
#include "Window/MainWindow.h"
#include "Window/OverviewPane.h"
#include "WindowTimes.h"

namespace ruvel {
namespace {

// 7 Mar 2025, 12:00 UTC.
using test::march7;

// `draw` in the light and the dark scheme, side by side.
void writePair(const std::function<QImage(ColorScheme)>& draw, const std::string& file) {
    // Each scheme costs one call of `draw`, and C++ leaves open which argument is evaluated first,
    // so `draw` must not depend on the order or change the model between calls. A failed save ends
    // only this helper, not the calling test: the test is marked failed and goes on to its next
    // sheet.
    ASSERT_TRUE(test::saveRender(test::sideBySide(draw(ColorScheme::light), draw(ColorScheme::dark)), file));
}

QImage window(AppModel& model, QSize size, ColorScheme scheme) {
    // A new window for each render, so what differs between two sheets comes from the model, size
    // and scheme, not from an earlier window.
    MainWindow window(model);
    window.setPalette(Theme::palette(scheme));
    window.resize(size);
    window.show();
    // Handles the events that showing and resizing have queued, so that layout is done before the
    // picture is taken.
    QApplication::processEvents();
    return test::render(window, Theme::background.in(scheme));
}

// The base state for the sheets: a run that finished at 09:05 UTC (12:00 less 3 hours, plus 5
// minutes) and a session valid until 27 Mar 2025. Each call builds a fresh value, so callers can
// change their copy freely.
Snapshot synced() {
    Snapshot status;
    status.takenAt = march7;
    LastRunInfo run;
    run.finishedAt = Timestamp(march7.seconds() - 3 * 3600 + 5 * 60, 0);
    run.counts["trashed"] = 2;
    status.lastRun = run;
    status.archive.recordings = 128;
    status.archive.transcripts = 121;
    status.archive.waiting = 2;
    status.archive.videoBytes = 1'400'000'000;
    status.session.value = SessionState::Valid{march7, Timestamp(march7.seconds() + 86'400 * 20, 0), march7};
    status.modelKeys[ModelProvider::elevenlabs] = KeyPresence::file;
    return status;
}

class WindowSheet : public test::ModelOverArchive {
protected:
    // Runs before each test on a new fixture, so model changes made in one test don't reach the
    // next.
    void SetUp() override { make(); }

    // The file name holds only the width, as in "window-reading-1040.png", so two sizes of equal
    // width would overwrite each other.
    void writeWindow(const std::string& name) {
        for (QSize size : {QSize(1040, 640), QSize(720, 480)}) {
            writePair([&](ColorScheme scheme) { return window(*model, size, scheme); },
                      "window-" + name + "-" + std::to_string(size.width()) + ".png");
        }
    }
};

// The steps share one model, and what a step sets stays until it is replaced. Each step therefore
// clears what the next must not show; the nickname is kept from the second sheet on.
TEST_F(WindowSheet, OverviewStatesAreWrittenForALook) {
    model->warnings.set({});
    model->snapshot.set(std::nullopt);
    writeWindow("reading");

    model->snapshot.set(synced());
    model->nickname.set("Ana Novak");
    writeWindow("up-to-date");

    model->warnings.set({
        {WarningKind::sessionExpired, "The Plaud session has expired; log in again to keep syncing.",
         WarningAction::logIn, true, std::nullopt},
        {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry, true,
         std::nullopt},
        {WarningKind::legacyAgent, "The old background service is still installed.", WarningAction::removeLegacyAgent,
         false, std::nullopt},
    });
    model->message.set("The sync failed: Plaud is unreachable.");
    writeWindow("warnings");

    model->warnings.set({});
    model->message.set(std::nullopt);
    Snapshot balanced = synced();
    BalanceInfo balance;
    balance.hours = 2.46;
    balance.creditsUsed = 12'345;
    balance.creditsLimit = 100'000;
    // 19 Mar 2025, 12:00 UTC.
    balance.resetsAt = Timestamp(march7.seconds() + 86'400 * 12, 0);
    balance.tier = "creator";
    balanced.balance = balance;
    model->snapshot.set(balanced);
    // The running job and its progress are set as a pair, both for the sync, and cleared as a pair
    // after the sheet.
    model->running.set(JobKind::sync);
    model->progress.set(
        JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 1, 4, std::nullopt}, false});
    writeWindow("elevenlabs-balance");
    model->running.set(std::nullopt);
    model->progress.set(std::nullopt);

    use([](Settings& settings) { settings.transcription.engine = ModelProvider::local; });
    // Starting again from `synced()` drops the balance of the previous sheet.
    Snapshot local = synced();
    local.speechModel = SpeechModelStatus::make(std::string(SpeechModelStatus::defaultModelID), true,
                                                SpeechModelFiles::State::incomplete(3), 1'624'555'275);
    model->snapshot.set(local);
    // A job that runs without progress, as that was cleared above.
    model->running.set(JobKind::login);
    writeWindow("local-engine");
    model->running.set(std::nullopt);

    use([](Settings& settings) { settings.transcription.engine = ModelProvider::openai; });
    model->snapshot.set(synced());
    writeWindow("hosted-engine");
}

TEST_F(WindowSheet, EachPaneIsWrittenForALook) {
    // The table gives both the panes and their file names, so a pane added to it gets a sheet here
    // too.
    for (MainPane pane : mainPaneTable.allCases()) {
        model->pane.set(pane);
        writePair([&](ColorScheme scheme) { return window(*model, QSize(1040, 640), scheme); },
                  "window-pane-" + std::string(mainPaneTable.toRaw(pane)) + ".png");
    }
}

TEST_F(WindowSheet, TheGridIsWrittenAtThreeWidths) {
    model->snapshot.set(synced());
    model->warnings.set({});
    // 495 and 496 are one pixel apart, so a layout change between them shows when the two files
    // are compared.
    for (int width : {495, 496, 752}) {
        writePair(
            [&](ColorScheme scheme) {
                OverviewPane pane(*model);
                pane.setPalette(Theme::palette(scheme));
                // The pane's padding is 24 at each side.
                pane.resize(width + 48, 900);
                pane.show();
                QApplication::processEvents();
                // Found by object name, so the grid must keep the name "cardGrid"; `findChild`
                // gives null when nothing matches. The pane owns the grid and must outlive the
                // render.
                QWidget* grid = pane.findChild<QWidget*>("cardGrid");
                return test::render(*grid, Theme::background.in(scheme));
            },
            "grid-" + std::to_string(width) + ".png");
    }
}

// A settings file cut in half: no settings at start.
class WindowSheetWithoutSettings : public test::ModelOverArchive {};

TEST_F(WindowSheetWithoutSettings, IsWrittenForALook) {
    // Made here and not in `SetUp`, because the model has to start from the cut file.
    make(givenCut());
    for (QSize size : {QSize(1040, 640), QSize(720, 480)}) {
        writePair([&](ColorScheme scheme) { return window(*model, size, scheme); },
                  "window-no-settings-" + std::to_string(size.width()) + ".png");
    }
    for (MainPane pane : {MainPane::settings, MainPane::recordings, MainPane::diagnostics}) {
        model->pane.set(pane);
        writePair([&](ColorScheme scheme) { return window(*model, QSize(1040, 640), scheme); },
                  "window-no-settings-" + std::string(mainPaneTable.toRaw(pane)) + ".png");
    }
}

}  // namespace
}  // namespace ruvel
