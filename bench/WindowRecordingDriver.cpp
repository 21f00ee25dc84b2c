// The program of WindowRecordingBench: `ruvel`'s own entry function (as
// app/main.cpp calls it) with a hook that records a window or the screen for
// a while, as a person would.
//
//   WindowRecordingDriver window <window title> <seconds>
//   WindowRecordingDriver screen <display title> <seconds>
//
// Once its start-up has run it opens the main window on the Recordings pane,
// starts a window or screen recording, chooses the row that holds the title
// in the chooser, stops after <seconds> of recording and, once the recording
// is saved, prints "saved". Each step prints a line; a step that fails prints
// "failed: <why>". A quit signal ends it the same way `ruvel` ends.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Entry/Application.h"
#include "RecordingWalk.h"

using namespace ruvel;

int main(int argc, char** argv) {
    const std::string what = argc == 4 ? argv[1] : "";
    if (what != "window" && what != "screen") {
        std::fprintf(stderr, "usage: %s window|screen <title> <seconds>\n", argv[0]);
        return 2;
    }
    const RecordingMode mode = what == "window" ? RecordingMode::window : RecordingMode::screen;
    const QString title = QString::fromUtf8(argv[2]);
    const std::chrono::seconds recorded(std::stoi(argv[3]));
    int qtArgc = 1;
    return runApplication(qtArgc, argv, [&](AppModel& model, AppHost& host) {
        const auto titled = [title](QListWidget& list) {
            const QList<QListWidgetItem*> rows = list.findItems(title, Qt::MatchContains);
            return rows.isEmpty() ? nullptr : rows.front();
        };
        auto walk = std::make_shared<bench::RecordingWalk>(model, host, mode, titled, recorded);
        bench::stepEveryTurn([walk] { return walk->step() == bench::RecordingWalk::Progress::going; });
    });
}
