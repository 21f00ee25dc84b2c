// The program of QuitBench: `ruvel`'s own entry function (as app/main.cpp
// calls it) with a hook that readies it and answers the panel.
//
//   QuitDriver idle           prints "ready" once the start-up has run
//   QuitDriver played <file>  then plays <file> through the media engine to
//                             its end, and prints "ready" after it
//
// Once its panel shows (the harness clicks the tray item), it clicks the
// panel's "Quit Ruvel" row half a second later, as a person's pointer would
// reach it, printing "quit <steady clock in ns>" just before; a quit signal
// ends it the same way `ruvel` ends.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "Entry/AppHost.h"
#include "Entry/Application.h"
#include "Shell/AppModel.h"
#include "Shell/Player.h"
#include "Support/Playthrough.h"

namespace {

using namespace std::chrono_literals;

// Runs `step` every 10 ms until it says it is done.
void every10ms(std::function<bool()> step) {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        if (step()) timer->stop();
    });
    timer->start(10);
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    if (!(mode == "idle" && argc == 2) && !(mode == "played" && argc == 3)) {
        std::fprintf(stderr, "usage: %s idle | played <audio file>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path audio = argc == 3 ? argv[2] : "";
    int qtArgc = 1;
    return ruvel::runApplication(qtArgc, argv, [&audio](ruvel::AppModel& model, ruvel::AppHost& host) {
        every10ms([&model, &audio, asked = false]() mutable {
            if (!model.startup().isDone()) return false;
            if (audio.empty()) {
                say("ready");
                return true;
            }
            ruvel::Player& player = model.services().player();
            if (!asked) {
                player.load({audio}, 0, true);
                asked = true;
            }
            return ruvel::test::toldPlaythrough(player, "ready");
        });
        every10ms([&host] {
            if (!host.panel().isVisible()) return false;
            QTimer::singleShot(500ms, &host.panel(), [&host] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("quit %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
                std::fflush(stdout);
                if (auto* row = host.panel().findChild<QAbstractButton*>("quit")) {
                    row->click();
                } else {
                    say("no quit row");
                }
            });
            return true;
        });
    });
}
