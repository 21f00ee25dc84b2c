#pragma once
// The one media player of the application, which the Recordings pane and the
// recording page share: the loaded file, the position, its length, whether it
// plays, whether the file failed and the speed, as observable values that
// tell only of a real change, and the requests of the views and the model.
// It drives a media engine (Shell/MediaEngine.h), whose answers come later:
// every load and every stop opens a new generation, and an event of an older
// one changes nothing. Every seek opens one too, of the same load, and until
// the engine tells it applied, no position or end moves anything: the time
// shown stays the one sought (a play at the end starts from the start and
// goes on). A start position and a request to play wait in `pending` until
// the loaded item is ready. A file that fails, or whose length is not a
// finite number, never plays. A video shorter than its sound goes on with the
// audio file from the video's end (Status/Playback.h): the engine loads the
// file a position belongs to, while the url, the length and the play state
// shown stay the recording's. Used on the GUI thread; requests return at once
// and never fail.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "Base/Published.h"
#include "Shell/MediaEngine.h"
#include "Status/Playback.h"

namespace ruvel {

class Player {
public:
    explicit Player(std::unique_ptr<MediaEngine> engine);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Replaces what is loaded with `media` (its url set), shows `at` at once,
    // and starts there, playing when `play` holds, as soon as the item is
    // ready.
    void load(const Playback::Media& media, double at, bool play);
    // Plays from the position, from the start once at the end, or asks for
    // it while loading; nothing without a file or once it failed.
    void play();
    // Stops playing where it is, also a playback only asked for.
    void pause();
    // Shows `seconds` at once and moves there, once ready; never clamped.
    // Across a short video's end it loads the other file, in the same state.
    void seek(double seconds);
    // Unloads and shows nothing at 0; the speed stays.
    void stop();
    // The speed, passed to the engine on every call, also an equal one.
    void setRate(double value);
    // Gives the pictures of a video to `frames`; none detaches the last
    // receiver (Shell/MediaEngine.h).
    void attachVideo(MediaEngine::Frames frames);

    // Read by the views; changed only by the requests above and the engine.
    // The media's url, also while its sound plays on from the audio file.
    Published<std::optional<std::filesystem::path>> url;
    // The position shown, in seconds.
    Published<double> time{0};
    // 0 until read for the current load.
    Published<double> duration{0};
    // Plays, or will once the item is ready.
    Published<bool> isPlaying{false};
    Published<bool> failed{false};
    // The item failed because the sound output is gone (the sound server
    // went away), not for its file; set with `failed`, cleared with it.
    Published<bool> soundOutputGone{false};
    Published<double> rate{1.0};

private:
    struct Pending {
        double position;
        bool play;
    };

    void statusChanged(std::int64_t request, MediaEngine::Status status);
    void durationRead(std::int64_t request, std::optional<double> seconds);
    void timeReported(std::int64_t request, double seconds);
    void ended(std::int64_t request);
    void sought(std::int64_t request);
    // The file cannot be played: no playback now, none asked for later.
    void fail();
    // Has the engine load `file` of the media, at `at`, playing or not once
    // ready; what the views see stays.
    void open(const std::filesystem::path& file, double at, bool play);

    // Of the last load, stop or seek sent to the engine.
    std::int64_t generation_ = 0;
    // Of the current load or the last stop: the item's status and length hold from there on.
    std::int64_t loaded_ = 0;
    std::optional<Pending> pending_;
    Playback::Media media_;
    // The file the engine has, of `media_`.
    std::optional<std::filesystem::path> opened_;
    // The last seek is not applied yet: what the engine tells until then is from before it.
    bool seeking_ = false;
    // Last: its events stop before the state above goes.
    std::unique_ptr<MediaEngine> engine_;
};

}  // namespace ruvel
