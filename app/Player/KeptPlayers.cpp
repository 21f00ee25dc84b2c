#include "Player/KeptPlayers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Player/SoundServerWatch.h"

namespace ruvel::QtMediaEngine {

void keepForGood(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> audio) {
    player->pause();
    static_cast<void>(player.release());
    static_cast<void>(audio.release());
    static std::once_flag leaving;
    std::call_once(leaving, [] {
        on_exit(
            [](int status, void*) {
                std::fflush(nullptr);
                ::_exit(status);
            },
            nullptr);
    });
}

SettlingPlayer::SettlingPlayer(Clock::time_point settles, FileDescriptor read, std::unique_ptr<QAudioOutput> output,
                               std::unique_ptr<QMediaPlayer> kept)
    : until(settles), source(std::move(read)), audio(std::move(output)), player(std::move(kept)) {}

SettlingPlayer::~SettlingPlayer() {
    if (soundServer().gone()) keepForGood(std::move(player), std::move(audio));
}

}  // namespace ruvel::QtMediaEngine
