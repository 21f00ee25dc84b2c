#pragma once
// A recording made through the program as a person makes one, for the
// benchmarks' driver programs (`ruvel`'s own entry function with a hook): it
// opens the main window on the Recordings pane, starts a recording, chooses
// the chooser's row to record for a screen or a window, stops after a while
// of recording and waits until the recording is saved. Each step prints a
// line; a step that fails prints "failed: <why>".

#include <QListWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Entry/AppHost.h"
#include "Record/RecordingMode.h"
#include "Shell/AppModel.h"

namespace ruvel::bench {

// One line for the benchmark that reads the driver's output, at once.
void say(const std::string& line);

// Runs `step` every 50 ms on the application's thread until it answers false,
// then lets it go.
void stepEveryTurn(std::function<bool()> step);

class RecordingWalk {
public:
    // The chooser's row to record, once it lists it; null meanwhile.
    using RowChoice = std::function<QListWidgetItem*(QListWidget&)>;
    enum class Progress { going, saved, failed };

    RecordingWalk(AppModel& model, AppHost& host, RecordingMode mode, RowChoice row, std::chrono::seconds recorded);

    // One step each turn of the driver's timer.
    Progress step();
    // Says why the walk failed, with the recorder's message.
    Progress fail(const std::string& why);
    // The longest any one step may take.
    std::chrono::seconds stepLimit() const { return std::chrono::seconds(60) + recorded_ * 2; }

private:
    enum class Step { starting, choosing, recording, stopping };
    using Clock = std::chrono::steady_clock;

    Progress next(Step step, const std::string& line);
    Progress start();
    Progress choose();
    Progress record();
    Progress stopped();

    AppModel& model_;
    AppHost& host_;
    RecordingMode mode_;
    RowChoice row_;
    std::chrono::seconds recorded_;
    Step step_ = Step::starting;
    Clock::time_point stepBegun_ = Clock::now();
    std::optional<Clock::time_point> recordingSince_;
};

}  // namespace ruvel::bench
