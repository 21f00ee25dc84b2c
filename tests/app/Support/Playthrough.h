#pragma once
// How a driver process (the program's entry function with a hook) tells its
// test or benchmark that a playback it asked for from the start is over.

#include <cstdio>

#include "Shell/Player.h"

namespace ruvel::test {

// Once the playback of a file loaded at 0 and played has failed or ended
// (the position moved, and the playing stopped by itself), writes "playback
// failed" or `ended` as a line to stdout and returns true.
inline bool toldPlaythrough(const Player& player, const char* ended) {
    const bool failed = player.failed.get();
    if (!failed && (player.isPlaying.get() || player.time.get() <= 0)) return false;
    std::printf("%s\n", failed ? "playback failed" : ended);
    std::fflush(stdout);
    return true;
}

}  // namespace ruvel::test
