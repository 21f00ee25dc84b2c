// The walk's driver: the program's own entry function in a process of its
// own, which starts a meeting recording once its start-up has run, as its
// one argument says ("audio", "screen" or "window"). What follows, a quit
// signal or a kill, is the test's.
//
//   ruvel_walk_driver audio

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "Entry/Application.h"
#include "Record/RecordingMode.h"
#include "Shell/AppModel.h"

int main(int argc, char** argv) {
    const auto mode = argc == 2 ? ruvel::recordingModeTable.fromRaw(std::string_view(argv[1])) : std::nullopt;
    if (!mode) {
        std::fprintf(stderr, "usage: %s audio|screen|window\n", argv[0]);
        return 2;
    }
    int qtArgc = 1;
    return ruvel::runApplication(qtArgc, argv, [mode](ruvel::AppModel& model, ruvel::AppHost&) {
        auto* waiting = new QTimer(QCoreApplication::instance());
        QObject::connect(waiting, &QTimer::timeout, [waiting, &model, mode] {
            if (!model.startup().isDone()) return;
            waiting->stop();
            model.startRecording(*mode);
        });
        waiting->start(50);
    });
}
