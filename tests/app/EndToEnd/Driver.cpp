// The walk's driver: the program's own entry function in a process of its
// own. With a recording mode ("audio", "screen" or "window") it starts a
// meeting recording once its start-up has run; what follows, a quit signal
// or a kill, is the test's. With "recordings" it is the program launched
// again: it opens the main window on the Recordings pane and writes each
// recording the pane's table lists, once, as a line "listed <id>", until a
// quit signal ends it. With "play" it plays <file> through its player from
// the start to the end and writes "played" (or "playback failed"); once a
// quit signal has ended the program's run, it writes "ran" and leaves the
// process (the exit and its handlers) when the file <go> exists, or a minute
// later: the test readies what the exit meets meanwhile.
//
//   ruvel_walk_driver audio
//   ruvel_walk_driver recordings
//   ruvel_walk_driver play <file> <go>

#include <QCoreApplication>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Entry/AppHost.h"
#include "Entry/Application.h"
#include "Record/RecordingMode.h"
#include "Shell/AppModel.h"
#include "Shell/Player.h"
#include "Support/Playthrough.h"
#include "Window/RecordingsPane.h"
#include "Window/RecordingsTableModel.h"

namespace {

// Runs `step` every 50 ms once the program's start-up has run, until it says it is done.
void afterStartup(ruvel::AppModel& model, std::function<bool()> step) {
    auto* waiting = new QTimer(QCoreApplication::instance());
    QObject::connect(waiting, &QTimer::timeout, [waiting, &model, step = std::move(step)] {
        if (model.startup().isDone() && step()) waiting->stop();
    });
    waiting->start(50);
}

// The Recordings pane of the open main window; none while another shows.
ruvel::RecordingsPane* recordingsPane(ruvel::AppHost& host) {
    if (!host.window()) return nullptr;
    for (QWidget* widget : host.window()->findChildren<QWidget*>()) {
        if (auto* pane = dynamic_cast<ruvel::RecordingsPane*>(widget); pane && pane->isVisible()) return pane;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    const auto mode = ruvel::recordingModeTable.fromRaw(what);
    const bool play = what == "play" && argc == 4;
    if (!play && (argc != 2 || (!mode && what != "recordings"))) {
        std::fprintf(stderr, "usage: %s audio|screen|window|recordings|play <file> <go>\n", argv[0]);
        return 2;
    }
    if (play) {
        const std::filesystem::path played = argv[2];
        int qtArgc = 1;
        const int status = ruvel::runApplication(qtArgc, argv, [&played](ruvel::AppModel& model, ruvel::AppHost&) {
            afterStartup(model, [&model, &played, asked = false]() mutable {
                ruvel::Player& player = model.services().player();
                if (!std::exchange(asked, true)) player.load({played}, 0, true);
                return ruvel::test::toldPlaythrough(player, "played");
            });
        });
        std::printf("ran\n");
        std::fflush(stdout);
        const std::filesystem::path go = argv[3];
        for (int waited = 0; waited < 6'000 && !std::filesystem::exists(go); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }
    int qtArgc = 1;
    return ruvel::runApplication(qtArgc, argv, [mode](ruvel::AppModel& model, ruvel::AppHost& host) {
        if (mode) {
            afterStartup(model, [&model, mode] {
                model.startRecording(*mode);
                return true;
            });
            return;
        }
        afterStartup(model, [&model, &host, listed = std::set<std::string>()]() mutable {
            if (model.pane.get() != ruvel::MainPane::recordings) {
                model.pane.set(ruvel::MainPane::recordings);
                host.reopen();
            }
            ruvel::RecordingsPane* pane = recordingsPane(host);
            if (!pane) return false;
            const auto& table = static_cast<const ruvel::RecordingsTableModel&>(*pane->table().model());
            for (int at = 0; at < table.rowCount(); ++at) {
                if (listed.insert(table.row(at).id).second) {
                    std::printf("listed %s\n", table.row(at).id.c_str());
                    std::fflush(stdout);
                }
            }
            return false;
        });
    });
}
