#include "Player/KeptPlayers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Base/Sanitizers.h"
#include "Player/SoundServerWatch.h"

#ifdef RUVEL_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace ruvel::QtMediaEngine {

void keepForGood(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> audio) {
    player->pause();
    static_cast<void>(player.release());
    static_cast<void>(audio.release());
}

void leaveWithoutMediaTeardown() {
    // Once: the first engine's end comes after the client was made, and the
    // leave skips all that was registered before it anyway.
    static std::once_flag registered;
    std::call_once(registered, [] {
        on_exit(
            [](int status, void*) {
                std::fflush(nullptr);
#ifdef RUVEL_ADDRESS_SANITIZER
                // Its own check would come after the teardown skipped here.
                __lsan_do_leak_check();
#endif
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
