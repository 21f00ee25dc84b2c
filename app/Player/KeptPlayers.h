#pragma once
// The players an engine no longer plays with but may not let go of yet: one
// whose sound stream may be running dry, kept until the sound server's
// answer to its drain has come, and one of a sound server gone, kept for
// good.

#include <QAudioOutput>
#include <QMediaPlayer>
#include <chrono>
#include <memory>

#include "Files/FileAccess.h"

namespace ruvel::QtMediaEngine {

using Clock = std::chrono::steady_clock;

// Qt 6.4's client of the sound server, once a stream that played runs dry
// (50 to 90 ms after it was last fed: a pause, a paused move, the end), asks
// the server to drain it and hands it the address of its sink for the
// answer, which comes a few milliseconds later; a sink freed in between is
// written to then (a crash on the client's thread). A load, a clear, a
// change of speed and the engine's end let the sink go: within `settling` of
// the last feed, and past `feedsStill` (no drain is asked sooner), the player
// is kept until that time has passed, by a timer on the engine's thread, or
// the engine's thread, after the engine's end, waits for it before it lets
// it go; a process that leaves first never frees it, as it leaves without
// the library's teardown (leaveWithoutMediaTeardown), registered at the end.
inline constexpr std::chrono::milliseconds settling{400};
inline constexpr std::chrono::milliseconds feedsStill{5};

// Qt 6.4's client of a server that died under a playing or paused sink may
// keep its own lock on the sink's audio thread for good; whatever ends that
// thread (a stop, another item, the player's end) waits there for its loop's
// thread, which waits for the lock, and so does the client's teardown at the
// process's end. So such a player is paused and kept, with its audio output,
// never let go (the process leaves without the library's teardown then:
// leaveWithoutMediaTeardown).
void keepForGood(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> audio);

// Qt 6.4 tears its client of the sound server down at the process's exit
// without the lock of the client's loop, whose thread runs on: a message the
// server sends just then (a stream's end answered, on a busy machine) is read
// from a connection freed under it, a crash. The client is made as a player
// first plays, on the decoder's thread; so an engine that made a player calls
// this as it ends (at the program's quit): from then on the process leaves
// without the teardown of what was made before, as a quit that does not wait
// for a job leaves it; every stored file is replaced atomically, so nothing
// is cut. Registered at the first call, which comes before the teardown of
// all that was made before it; the sanitizer's leak check is made first.
void leaveWithoutMediaTeardown();

// A player let go while its sink settles, with what it uses: it goes before
// its audio output, and both before the file it reads.
struct SettlingPlayer {
    Clock::time_point until;
    FileDescriptor source;
    std::unique_ptr<QAudioOutput> audio;
    std::unique_ptr<QMediaPlayer> player;

    SettlingPlayer(Clock::time_point settles, FileDescriptor read, std::unique_ptr<QAudioOutput> output,
                   std::unique_ptr<QMediaPlayer> kept);
    SettlingPlayer(const SettlingPlayer&) = delete;
    SettlingPlayer& operator=(const SettlingPlayer&) = delete;
    // Once the server is gone, ending the player could wait for good.
    ~SettlingPlayer();
};

}  // namespace ruvel::QtMediaEngine
