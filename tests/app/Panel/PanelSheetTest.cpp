// A sheet of the panel in the states a person meets, in both appearances,
// for a person to look at. Written to this folder of the build tree.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Panel/MenuView.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

// One column of a sheet. Scenes run in order on the same model and recorder, so what one sets
// stays for the next, and a scene has to clear whatever it does not want to inherit. The name is
// not drawn.
struct Scene {
    std::string name;
    std::function<void(AppModel&, test::FakeRecorder&)> set;
};

// The panel of `model` after each scene, light above dark, side by side.
void writeSheet(AppModel& model, test::FakeRecorder& recorder, const std::vector<Scene>& scenes,
                const std::string& file) {
    std::vector<std::vector<QImage>> shots;
    int height = 0;
    for (const Scene& scene : scenes) {
        scene.set(model, recorder);
        std::vector<QImage> pair;
        // The view is made anew for each scheme, after the scene has set the model, so both
        // pictures of a column show the same state.
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            MenuView view(model, [] {});
            view.setPalette(Theme::palette(scheme));
            view.adjustSize();
            pair.push_back(test::render(view, Theme::background.in(scheme)));
            // The tallest panel of all scenes sets the height of both rows; a shorter one leaves
            // grey below it.
            height = std::max(height, pair.back().height());
        }
        shots.push_back(std::move(pair));
    }
    const int gap = 10;
    // Each cell is 300 px wide plus the gap, with one more gap at the far edge: seven scenes give
    // 7 * 310 + 10 = 2180 px. A panel wider than 310 px would run into the next column.
    QImage sheet(int(shots.size()) * (300 + gap) + gap, 2 * (height + gap) + gap, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    for (std::size_t column = 0; column < shots.size(); ++column) {
        for (std::size_t row = 0; row < 2; ++row) {
            painter.drawImage(gap + int(column) * (300 + gap), gap + int(row) * (height + gap), shots[column][row]);
        }
    }
    // Painting has to end before the image is saved, while the painter itself still exists.
    painter.end();
    // A fatal assertion returns from this helper only; the calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(test::saveRender(sheet, file));
}

// A snapshot with fixed times, the last run one hour before it was taken, so the state does not
// depend on the clock. lastRun is filled in, which lets a caller change its time through the
// optional.
Snapshot synced() {
    Snapshot status;
    status.takenAt = Timestamp(1'765'620'000, 0);
    LastRunInfo run;
    run.finishedAt = Timestamp(1'765'620'000 - 3600, 0);
    status.lastRun = run;
    // A detail line that wraps.
    status.archive.recordings = 1234;
    status.archive.waiting = 56;
    status.balance = BalanceInfo{58.9, status.takenAt, std::nullopt, std::nullopt, {}, {}, false};
    return status;
}

class PanelSheet : public test::ModelOverArchive {};

// Passes when the sheet can be saved; how the panels look is left to the person. The snapshot set
// by "up to date" stays in place for the scenes after it.
TEST_F(PanelSheet, IsWrittenForALook) {
    make();
    const std::vector<Scene> scenes{
        {"reading", [](AppModel& m, test::FakeRecorder&) { m.snapshot.set(std::nullopt); }},
        {"up to date", [](AppModel& m, test::FakeRecorder&) { m.snapshot.set(synced()); }},
        {"three warnings",
         [](AppModel& m, test::FakeRecorder&) {
             m.warnings.set({
                 {WarningKind::sessionExpired, "The Plaud session has expired; log in again to keep syncing.",
                  WarningAction::logIn, true, std::nullopt},
                 {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry,
                  true, std::nullopt},
                 {WarningKind::legacyAgent, "The old background service is still installed.",
                  WarningAction::removeLegacyAgent, false, std::nullopt},
             });
         }},
        {"sync with progress",
         [](AppModel& m, test::FakeRecorder&) {
             // Takes away the three warnings of the scene before, which would otherwise stand
             // above the progress.
             m.warnings.set({});
             m.running.set(JobKind::sync);
             m.progress.set(
                 JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "a1", 1, 4, std::nullopt}, false});
         }},
        {"login waiting",
         [](AppModel& m, test::FakeRecorder&) {
             // The sync's progress goes first, so that the login does not show with the progress
             // of another job.
             m.progress.set(std::nullopt);
             m.running.set(JobKind::login);
         }},
        {"recording",
         [](AppModel& m, test::FakeRecorder& r) {
             // Ends the login, so that the recording is shown with no job running.
             m.running.set(std::nullopt);
             r.textValue.set(RecordingText{"12:34", false, "Window", false});
             r.levelValue.set(0.6f);
         }},
        {"paused",
         [](AppModel&, test::FakeRecorder& r) {
             r.textValue.set(RecordingText{"12:34", true, "Video ended", false});
             r.levelValue.set(0);
             r.messageValue.set("The window closed; the sound is still being recorded.");
         }},
    };
    writeSheet(*model, *seams.recorder, scenes, "panel-sheet.png");
}

// A sync's download line at every size of archive: the counts of three
// digits cut the headline short and the time of the last sync was drawn
// over the rest.
TEST_F(PanelSheet, TheHeadlineAndTheTimeOfTheLastSyncNeverOverlap) {
    make();
    Snapshot status = synced();
    // Thirty hours back falls on an earlier day in any time zone, so the label cannot be the one
    // for a sync of today.
    status.lastRun->finishedAt = Timestamp(status.takenAt.seconds() - 30 * 3600, 0);
    model->snapshot.set(status);
    // Stays set to the end of the test: the scenes change the progress alone and rely on a running
    // sync when the sheet is drawn.
    model->running.set(JobKind::sync);
    std::vector<Scene> scenes;
    // One to four digits. With total * 3 / 4 in whole numbers, 30 gives 22 and the headline counts
    // the next one: "Downloading 23 of 30".
    for (const int total : {3, 30, 300, 3000}) {
        SCOPED_TRACE(total);
        // The total is captured by value because the scene runs again in writeSheet, after this
        // loop has ended.
        const auto downloading = [total](AppModel& m, test::FakeRecorder&) {
            m.progress.set(JobProgress{
                JobKind::sync, PassProgress{JobPhase::downloading, std::nullopt, total * 3 / 4, total, std::nullopt},
                false});
        };
        scenes.push_back({std::to_string(total), downloading});
        downloading(*model, *seams.recorder);
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            MenuView view(*model, [] {});
            view.setPalette(Theme::palette(scheme));
            view.adjustSize();
            // The geometry read below is valid only once the layouts have placed the labels.
            test::settleLayouts(view);
            const auto* headline = view.findChild<QLabel*>("headline");
            const auto* time = view.findChild<QLabel*>("lastSync");
            ASSERT_TRUE(headline && time);
            ASSERT_TRUE(headline->isVisibleTo(&view) && time->isVisibleTo(&view));
            // The label joins its counts with no-break spaces; they become plain ones in a copy of
            // the text, so the wording can be compared.
            EXPECT_EQ(headline->text().replace(QChar(0xa0), ' ').toStdString(),
                      "Downloading " + std::to_string(total * 3 / 4 + 1) + " of " + std::to_string(total));
            EXPECT_FALSE(headline->geometry().intersects(time->geometry()))
                << headline->geometry().right() << " beyond " << time->geometry().left();
            // Whole: its text, as the label lays it out at its width, within its place; the time's on one line.
            const QRect needed = headline->fontMetrics().boundingRect(
                QRect(0, 0, headline->width(), 10'000), headline->wordWrap() ? Qt::TextWordWrap : 0,
                headline->text());
            // Together with the height below, this catches a headline that keeps clear of the time
            // only by being cut.
            EXPECT_LE(needed.width(), headline->width());
            EXPECT_LE(needed.height(), headline->height()) << "cut at " << headline->width() << " px";
            EXPECT_GE(time->width(), time->sizeHint().width());
            // QRect::right() is the last column inside, x + width - 1: in a view 300 px wide the
            // time may end at 288 at most.
            EXPECT_LE(time->geometry().right(), view.width() - 12);
        }
    }
    writeSheet(*model, *seams.recorder, scenes, "panel-download-counts.png");
}

// The scene sets nothing: the error comes from the archive that make() is given, so the model has
// it from the start.
TEST_F(PanelSheet, SettingsErrorIsWrittenForALook) {
    make(givenCut());
    writeSheet(*model, *seams.recorder, {{"settings error", [](AppModel&, test::FakeRecorder&) {}}},
               "panel-settings-error.png");
}

}  // namespace
}  // namespace ruvel
