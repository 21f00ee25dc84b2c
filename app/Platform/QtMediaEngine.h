#pragma once
// The media engine of the program (Shell/MediaEngine.h): QtMultimedia's
// player with an audio output on the default sound device, on the FFmpeg
// backend. The player, which loads the backend and lists its codecs, is made
// at the first load or video output; the audio output, and with it
// QtMultimedia's client of the sound server, at the first load. The item is
// ready once loaded or buffered, and failed when it is invalid or the player
// reports an error; a failure is kept for that load, since the backend goes
// on to report a file it could not open as loaded, with a ticking position.
// The length is the first positive one the player reports; a load that turns
// ready or failed without one has none. The position is read every 250 ms
// while playing, never while paused, and told once more at the end position
// just before the end. Events are posted to a later turn of the GUI thread,
// since the player signals inside its own calls; one may come after a later
// load or a clear, named by its load.
// Made and used on the GUI thread.

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "Shell/MediaEngine.h"

namespace ruvel {

// Chooses QtMultimedia's FFmpeg backend unless the environment names one:
// Debian's default, GStreamer, fails on Ogg Opus and MP3. Called before the
// QApplication exists.
void preferFfmpegMediaBackend();

class QtMediaEngine final : public MediaEngine {
public:
    QtMediaEngine();
    ~QtMediaEngine() override;
    QtMediaEngine(const QtMediaEngine&) = delete;
    QtMediaEngine& operator=(const QtMediaEngine&) = delete;

    void listen(Events events) override;
    void load(std::int64_t load, const std::filesystem::path& file) override;
    void clear() override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setRate(double rate) override;
    void setVideoOutput(QObject* output) override;

private:
    bool heard() const { return item_ == Item::loading || item_ == Item::ready; }
    QMediaPlayer& player();
    void statusChanged(QMediaPlayer::MediaStatus status);
    void durationChanged(qint64 milliseconds);
    void ready();
    void ended();
    void fail(const QString& why);
    // Tells the length once per load; none when it never turned positive.
    void tellDuration(std::optional<double> seconds);
    // Runs `event` on a later turn, unless the engine is gone by then.
    void post(std::function<void()> event);
    double seconds(qint64 milliseconds) const { return static_cast<double>(milliseconds) / 1000; }

    // What became of the current item; a cleared one tells nothing more.
    enum class Item { none, loading, ready, failed };

    Events events_;
    std::int64_t load_ = 0;
    Item item_ = Item::none;
    bool durationTold_ = false;

    // The queued events' context: none runs once it is gone.
    QObject context_;
    // From the first load on; goes after the player, which uses it.
    std::unique_ptr<QAudioOutput> audio_;
    // From the first load or video output on: a run that never plays carries no media backend.
    std::unique_ptr<QMediaPlayer> player_;
    // Kept for the player made later.
    double rate_ = 1;
    QTimer ticker_;
};

}  // namespace ruvel
