/*
 * Drives one recording through the application model and the chooser dialog by polling, so the
 * event loop stays free between turns. Each call to step() looks at the current state and either
 * answers going to wait, or acts and moves on through next(), which also restarts the time limit.
 * The caller repeats step() until it answers saved or failed; stepEveryTurn can supply those
 * turns.
 */
#include "RecordingWalk.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <utility>
#include <variant>

#include "Platform/ScreenChooserDialog.h"

namespace ruvel::bench {

namespace {

ScreenChooserDialog* shownChooser() {
    // Top-level widgets include hidden ones, so a dialog counts only while it is visible.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<ScreenChooserDialog*>(top); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

}  // namespace

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Piped output is otherwise held in a buffer, and the reader would see the line late.
    std::fflush(stdout);
}

void stepEveryTurn(std::function<bool()> step) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        if (step()) return;
        // The timer owns this running lambda, so its deletion has to wait for the event loop.
        timer->stop();
        timer->deleteLater();  // and with it the step
    });
    timer->start(50);
}

RecordingWalk::RecordingWalk(AppModel& model, AppHost& host, RecordingMode mode, RowChoice row,
                             std::chrono::seconds recorded)
    : model_(model), host_(host), mode_(mode), row_(std::move(row)), recorded_(recorded) {}

RecordingWalk::Progress RecordingWalk::step() {
    // With 10 seconds to record, each step gets 60 + 2 * 10 = 80 seconds.
    if (Clock::now() - stepBegun_ > stepLimit()) return fail("step timed out");
    switch (step_) {
    case Step::starting: return start();
    case Step::choosing: return choose();
    case Step::recording: return record();
    case Step::stopping: return stopped();
    }
    return Progress::failed;
}

RecordingWalk::Progress RecordingWalk::fail(const std::string& why) {
    say("failed: " + why + " " + model_.recorder().message().get().value_or(""));
    return Progress::failed;
}

RecordingWalk::Progress RecordingWalk::next(Step step, const std::string& line) {
    step_ = step;
    stepBegun_ = Clock::now();
    say(line);
    return Progress::going;
}

RecordingWalk::Progress RecordingWalk::start() {
    if (!model_.startup().isDone()) return Progress::going;
    model_.pane.set(MainPane::recordings);
    host_.reopen();
    model_.startRecording(mode_);
    return next(mode_ == RecordingMode::audioOnly ? Step::recording : Step::choosing, "started");
}

RecordingWalk::Progress RecordingWalk::choose() {
    ScreenChooserDialog* chooser = shownChooser();
    QListWidgetItem* row = chooser ? row_(chooser->list()) : nullptr;
    // The dialog or its row may not be there yet; only the time limit ends this wait.
    if (!row) return Progress::going;
    chooser->list().setCurrentItem(row);
    chooser->recordButton().click();
    return next(Step::recording, "chosen");
}

RecordingWalk::Progress RecordingWalk::record() {
    const RecordingSession& session = model_.recorder().session().get();
    if (!std::holds_alternative<RecordingSession::Recording>(session.state)) {
        // A message counts as a failure only once the recorder is no longer starting.
        if (!model_.recorder().isStarting().get() && model_.recorder().message().get()) return fail("no start");
        return Progress::going;
    }
    // Counted from the first turn that sees the recording state, so start-up time doesn't shorten
    // the recording.
    if (!recordingSince_) recordingSince_ = Clock::now();
    if (Clock::now() - *recordingSince_ < recorded_) return Progress::going;
    model_.spawnTask(model_.recorder().stop(RecordingEnd::stop));
    return next(Step::stopping, "stopping");
}

RecordingWalk::Progress RecordingWalk::stopped() {
    if (isBusy(model_.recorder())) return Progress::going;
    say("saved");
    return Progress::saved;
}

}  // namespace ruvel::bench
