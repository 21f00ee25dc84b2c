#pragma once
// The platform's media player as the one Player drives it: one item at a time,
// played, paused, sought to the millisecond and sped up, with an optional
// receiver of the video's pictures. The program's is QtMultimedia's
// (Player/QtMediaEngine.h), loaded with its module at the first playback
// (Platform/LoadedModule.h); the tests fake it. Calls return at once and
// never fail: a file that cannot be played is told as the failed status. Each
// event names the request it follows (the number the player gave the last
// `load` or `seek` before the engine made the event) and comes on the GUI
// thread on a later turn, never inside a call to the engine. An event may
// still come after a later `load`, `seek` or `clear`, so the listener tells
// them apart by their request; none comes once the engine is gone. A seek is
// told applied once for each request: a position or an end named with the
// seek's request before that may still be one from before it, and none after
// it is.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ruvel {

class MediaEngine {
public:
    // `noSoundOutput`: failed since the sound output is gone, not for the
    // file; no item plays any more in this process.
    enum class Status { ready, failed, noSoundOutput };

    struct Events {
        // The item can play, or cannot; told once ready, and failed (or
        // noSoundOutput) at most once, after which the load stays failed.
        std::function<void(std::int64_t request, Status status)> status;
        // The item's length in seconds, told once per load; none when it
        // could not be read or is not a finite number.
        std::function<void(std::int64_t request, std::optional<double> seconds)> duration;
        // The position, every quarter second while playing, and once at the
        // end position just before `ended`.
        std::function<void(std::int64_t request, double seconds)> time;
        // The item played to its end and the engine stays paused there.
        std::function<void(std::int64_t request)> ended;
        // The seek `request` is applied: what is told after this, named with
        // it, comes from the position sought. Told for every seek, also one
        // with nothing loaded to move.
        std::function<void(std::int64_t request)> sought;
    };

    // Takes each picture of a video as it is to be shown, on the GUI thread on
    // a later turn, never inside a call to the engine.
    using Frames = std::function<void(const QImage& frame)>;

    virtual ~MediaEngine() = default;

    // Where the events go from now on; set once, before the first load.
    virtual void listen(Events events) = 0;
    // Replaces the current item with the file, paused at its start; a video
    // shows its picture there, or where it is sought before it plays.
    virtual void load(std::int64_t request, const std::filesystem::path& file) = 0;
    // Drops the current item.
    virtual void clear() = 0;
    // Plays at the rate last set.
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to exactly `seconds`, to the millisecond, and shows a video's
    // picture there: past its last picture, whose sound may run on, that
    // last picture.
    virtual void seek(std::int64_t request, double seconds) = 0;
    // The speed of the playback now and of every later one; never starts it.
    virtual void setRate(double rate) = 0;
    // Where the pictures of a video go from now on, the one at the position
    // first, also while paused; none detaches the last receiver, which is
    // told nothing more.
    virtual void setVideoFrames(Frames frames) = 0;
};

}  // namespace ruvel
