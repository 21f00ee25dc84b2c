// Renders of the Recordings and Diagnostics panes and of the two
// confirmations, light beside dark, for a person to look at. Written to this
// folder of the build tree; run under xvfb-run for the platform's fonts.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPainter>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "ListedRecordings.h"
#include "Support/Render.h"
#include "Theme/Theme.h"
#include "Time/WallClock.h"
#include "Window/DiagnosticsPane.h"
#include "Window/MainWindow.h"
#include "Window/RecordingsPane.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

// Seconds since the epoch, fixed so that the dates of the rows are the same in each run's
// pictures.
constexpr std::int64_t base = 1'765'620'000;

// 50 rows through every state, with and without titles and names.
std::vector<RecordingRow> generated() {
    using Case = RecordingRow::Processing::Case;
    // One retry lies an hour ahead of the real clock, as a fixed time would sooner or later be
    // past; the other is an hour before the base and so already due.
    const std::vector<RecordingRow::Processing> processing{
        Case::off,
        Case::upToDate,
        Case::waitingForCleanup,
        Case::waitingForSummary,
        Case::paused,
        Case::cleanupFailed,
        Case::summaryFailed,
        RecordingRow::Processing::Retry{Timestamp(WallClock::system().now().seconds() + 3600, 0)},
        RecordingRow::Processing::Retry{Timestamp(base - 3600, 0)}};
    const std::vector<std::string> titles{"Weekly planning with the design team", "Call with the landlord",
                                          "Interview: a very long title that is cut at the end of its column"};
    std::vector<RecordingRow> rows;
    // The fields cycle with different periods, so their states meet in changing combinations, and
    // 50 rows take each of the nine processing values at least five times.
    for (int at = 0; at < 50; ++at) {
        // Integer steps of 28,800 seconds: each row starts eight hours before the one above it.
        RecordingRow row =
            test::listedRow("rec" + std::to_string(at), base - at * 86'400 / 3, std::uint64_t(60'000 + at * 137'000));
        row.speakers = 1 + at % 4;
        if (at % 3 != 2) row.speakerNames = {"Dana", "Speaker 2", "Petr Novák"};
        // Cuts the list to one name when the remainder is 0 and to two when it is 1; with 2 the
        // row has no names.
        row.speakerNames.resize(std::size_t(at % 3 == 2 ? 0 : 1 + at % 3));
        if (at % 5 != 4) row.title = titles[std::size_t(at) % titles.size()];
        // Rows 3, 14, 25, 36 and 47 are queued, rows 5, 18, 31 and 44 failed. No row below 50
        // meets both conditions.
        row.state = at % 11 == 3   ? RecordingRow::State::queued
                    : at % 13 == 5 ? RecordingRow::State::failed
                                   : RecordingRow::State::none;
        row.processing = processing[std::size_t(at) % processing.size()];
        row.unidentified = at % 4;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The widget `take` renders in each scheme, light beside dark.
void writePair(const std::string& file, const std::function<QImage(ColorScheme)>& take) {
    // Each scene runs twice, on a new pane but the same model, and C++ leaves open which scheme is
    // taken first, so a scene must not rely on what the other run left. A failed ASSERT returns
    // from this helper alone; the test goes on to its next picture.
    ASSERT_TRUE(test::saveRender(test::sideBySide(take(ColorScheme::light), take(ColorScheme::dark)), file));
}

// The helpers return an image, so they check with EXPECT: ASSERT works just in functions that
// return void.
class PanesSheet : public test::ListedRecordings {
protected:
    // The Recordings pane after its loads, with `scene` applied, in the scheme.
    QImage recordings(ColorScheme scheme, const std::function<void(RecordingsPane&)>& scene,
                      QSize size = QSize(1040, 640)) {
        RecordingsPane pane(*model);
        pane.setPalette(Theme::palette(scheme));
        pane.setAutoFillBackground(true);
        pane.resize(size);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // Both conditions are needed: before the load starts nothing is loading either, and the
        // time of the last load tells the two apart.
        executor.runUntil([&] { return !model->recordingsLoading.get() && model->recordingsLoadedAt.get(); });
        settle();
        // Applied after the load, as a selection needs its rows to be there.
        scene(pane);
        QTest::qWait(20);
        return test::render(pane, Theme::background.in(scheme));
    }

    // Renders the message box alone. `open` sets a request on the pane and returns the box that it
    // brought up; without a box the image is null.
    QImage alert(ColorScheme scheme, const std::function<QMessageBox*(RecordingsPane&)>& open) {
        RecordingsPane pane(*model);
        pane.setPalette(Theme::palette(scheme));
        pane.resize(1040, 640);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QMessageBox* box = open(pane);
        EXPECT_NE(box, nullptr);
        if (!box) return {};
        // Set on the box itself, since a separate window does not take over its parent's palette
        // by default.
        box->setPalette(Theme::palette(scheme));
        QTest::qWait(50);
        return test::render(*box, Theme::background.in(scheme));
    }
};

TEST_F(PanesSheet, RecordingsAreWrittenForALook) {
    makeListing(generated());
    writePair("recordings-rows.png", [&](ColorScheme scheme) {
        return recordings(scheme, [&](RecordingsPane& pane) {
            model->progress.set(
                JobProgress{JobKind::sync, PassProgress{JobPhase::transcribing, "rec1", 1, 4, std::nullopt}, false});
            pane.table().selectRow(2);
        });
    });
    // The model outlives the panes, so what a scene sets on it would show in the next picture too.
    // It is cleared between pictures here and after the next one.
    model->progress.set(std::nullopt);
    writePair("recordings-retranscribe.png", [&](ColorScheme scheme) {
        return recordings(scheme, [&](RecordingsPane& pane) {
            pane.table().selectRow(1);
            model->running.set(JobKind::retranscribe);
            model->progress.set(JobProgress{JobKind::retranscribe,
                                            PassProgress{JobPhase::transcribing, "rec1", 2, 5, std::nullopt}, false});
            model->message.set("The upload of rec4 failed: the connection was reset");
        });
    });
    model->running.set(std::nullopt);
    model->progress.set(std::nullopt);
    model->message.set(std::nullopt);
    // As wide as the smallest window gives the pane: the cost wraps beside the buttons.
    writePair("recordings-narrow.png", [&](ColorScheme scheme) {
        return recordings(
            scheme, [](RecordingsPane& pane) { pane.table().selectAll(); },
            QSize(MainWindow::minimumSize.width() - Sidebar::fixedWidth - 1, MainWindow::minimumSize.height()));
    });
    writePair("recordings-delete-alert.png", [&](ColorScheme scheme) {
        return alert(scheme, [](RecordingsPane& pane) {
            pane.deleting().request.set(DeleteRequest{{"rec1", "rec2"}});
            return pane.deleting().box();
        });
    });
    // The fourth recording is read from the model, and alert() does not wait for a load. This
    // relies on the pictures above having waited for one, and has to come before the listing is
    // emptied.
    writePair("recordings-retranscribe-alert.png", [&](ColorScheme scheme) {
        return alert(scheme, [&](RecordingsPane& pane) {
            pane.confirming().request.set(RetranscribeRequest::of({model->recordings.get()[3]}, *model));
            return pane.confirming().box();
        });
    });
    list({});
    writePair("recordings-empty.png", [&](ColorScheme scheme) { return recordings(scheme, [](RecordingsPane&) {}); });
}

// The archive is broken before the pane exists, so that the pane's own load runs into it.
TEST_F(PanesSheet, AnUnreadableArchiveIsWrittenForALook) {
    makeListing({});
    breakArchive();
    writePair("recordings-unreadable.png",
              [&](ColorScheme scheme) { return recordings(scheme, [](RecordingsPane&) {}); });
}

TEST_F(PanesSheet, DiagnosticsAreWrittenForALook) {
    makeListing({});
    writePair("diagnostics.png", [&](ColorScheme scheme) {
        DiagnosticsPane pane(*model);
        pane.setPalette(Theme::palette(scheme));
        pane.setAutoFillBackground(true);
        pane.resize(1040, 860);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // Waits for the checks to end before the fixed findings go in, as a run still under way
        // could replace them.
        executor.runUntil([&] { return !model->diagnosticsRunning.get(); });
        settle();
        // Passed and failed checks side by side, with one text long enough to wrap and one finding
        // that names its provider.
        model->diagnostics.set({
            {DiagnosticCheck::Kind::settings, true, "Settings read from ~/.local/share/ruvel/settings.json", {}},
            {DiagnosticCheck::Kind::session,
             false,
             "The Plaud session has expired. Log in again to keep syncing; the recordings already downloaded stay "
             "where they are, and nothing is deleted in Plaud while you are logged out.",
             {}},
            {DiagnosticCheck::Kind::archiveWritable, true, "The archive folder ~/Plaud is writable", {}},
            {DiagnosticCheck::Kind::modelKey, false, "No OpenAI API key is stored", ModelProvider::openai},
        });
        // Three quick clicks on "Checks".
        QWidget* heading = pane.findChild<QWidget*>("checksHeading");
        // Qt reports the second press of a quick series as a double click, so the middle event has
        // that type.
        for (int click = 0; click < 3; ++click) {
            QMouseEvent press(click == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(4, 4),
                              heading->mapToGlobal(QPointF(4, 4)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            // An event built by hand carries no time of its own. These lie 100 ms apart, which
            // makes the series a quick one.
            press.setTimestamp(ulong(10'000 + click * 100));
            // Delivered at once and not kept by Qt, so the event can live on the stack.
            QApplication::sendEvent(heading, &press);
        }
        QTest::qWait(20);
        return test::render(pane, Theme::background.in(scheme));
    });
}

}  // namespace
}  // namespace ruvel
