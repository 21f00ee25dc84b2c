#include "Player/QtMediaEngine.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <QAudioOutput>
#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Base/Error.h"
#include "Base/FfmpegLog.h"
#include "Base/Log.h"
#include "Files/FileAccess.h"
#include "Player/KeptPlayers.h"
#include "Player/SoundServerWatch.h"

namespace ruvel::QtMediaEngine {

namespace {

constexpr int tickMilliseconds = 250;
// How long a paused move's first picture from a renderer made anew waits
// for another: a second comes within a tenth of a second when there is one.
constexpr int freshPictureWait = 300;

// While an engine lives, QtMultimedia's own lines go to the journal at debug
// level, their text private as the program's arguments are, instead of the
// terminal: its categories below critical, the debug lines the FFmpeg
// backend writes in Qt's default category (its codec listing; the program
// writes no debug line there) and its warning that it converts a picture
// without a graphics context. Qt's warnings in the default category, critical
// messages and every other category go on to the handler before, at their
// level; the last engine to go restores it. FFmpeg's log has its route for the
// process (Base/FfmpegLog.h).
std::mutex handlerMutex;
int livingEngines = 0;
QtMessageHandler otherMessages = nullptr;

// The program draws in raster alone (Entry/Application.cpp), so the first
// picture of each thread is converted without a graphics context, which
// QtMultimedia tells as a warning in Qt's default category.
constexpr QStringView noGraphicsContext = u"No RHI backend. Using CPU conversion.";

bool fromMediaLibrary(QtMsgType type, std::string_view category, const QString& message) {
    if (category.starts_with("qt.multimedia")) return type != QtCriticalMsg && type != QtFatalMsg;
    if (category != "default") return false;
    return type == QtDebugMsg || type == QtInfoMsg || (type == QtWarningMsg && message.endsWith(noGraphicsContext));
}

void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string_view category = context.category ? context.category : "";
    if (fromMediaLibrary(type, category, message)) {
        Log::app.debug("media library, Qt %{public}s: %s", std::string(category), message.toStdString());
        return;
    }
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(handlerMutex);
        previous = otherMessages;
    }
    previous(type, context, message);
}

// Holds the media library's lines off the terminal for its lifetime.
class QuietMediaLibrary {
public:
    QuietMediaLibrary() {
        std::lock_guard lock(handlerMutex);
        if (livingEngines++ > 0) return;
        // Under the lock qtMessage reads `otherMessages` under: a message from another thread at install waits for it.
        otherMessages = qInstallMessageHandler(qtMessage);
    }
    ~QuietMediaLibrary() {
        std::lock_guard lock(handlerMutex);
        if (--livingEngines > 0) return;
        qInstallMessageHandler(otherMessages);
    }
    QuietMediaLibrary(const QuietMediaLibrary&) = delete;
    QuietMediaLibrary& operator=(const QuietMediaLibrary&) = delete;
};

// Qt 6.4's FFmpeg backend hands FFmpeg a file address's path converted to
// Latin-1, which turns every letter beyond ASCII into other bytes ("é" into
// one byte, an emoji into "?"): such a path names no file. The engine opens
// the file itself and gives the player the address of that descriptor,
// /proc/self/fd/<n>: plain ASCII whatever the file's name, and the very file
// opened, also once its folder is renamed. (An open device would serve too,
// but the backend never frees the reader it makes for each one.)
QUrl descriptorAddress(const FileDescriptor& opened) {
    return QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(opened.get()));
}

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// When the last picture of the video in `address` starts, in milliseconds;
// none for a file without pictures or that FFmpeg cannot read. Read from the
// container's index, which its header holds, and each fragment of a movie
// written in fragments (FFmpeg reads them all: 0.2 s for two hours, see
// bench/PlaybackStartBench.md). A video without an index has no end to its
// pictures that the engine knows.
std::optional<qint64> lastPicture(const QUrl& address) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, address.toLocalFile().toUtf8().constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    const std::unique_ptr<AVFormatContext, CloseInput> context(opened);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const int entries = avformat_index_get_entries_count(stream);
        if (entries == 0) return std::numeric_limits<qint64>::max();
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (int entry = 0; entry < entries; ++entry)
            last = std::max(last, avformat_index_get_entry(stream, entry)->timestamp);
        // Down, so that a seek there lies at or before the picture.
        return av_rescale_q_rnd(last, stream->time_base, AVRational{1, 1000}, AV_ROUND_DOWN);
    }
    return std::nullopt;
}

// Why an item does not play once the sound server Qt's client knew is gone.
constexpr const char* noSoundOutput = "no sound output: the sound server went away";

class QtEngine final : public MediaEngine {
public:
    QtEngine();
    ~QtEngine() override;
    QtEngine(const QtEngine&) = delete;
    QtEngine& operator=(const QtEngine&) = delete;

    void listen(Events events) override;
    void load(std::int64_t request, const std::filesystem::path& file) override;
    void clear() override;
    void play() override;
    void pause() override;
    void seek(std::int64_t request, double seconds) override;
    void setRate(double rate) override;
    void setVideoFrames(Frames frames) override;
    // Once the listener took the load `request`'s ready, and sought the
    // start position and played if it does: a video that still stands
    // stopped draws its picture there.
    void readyHeard(std::int64_t request);
    // Readies the engine's end: from now on it tells nothing, and a process
    // that played leaves without the media library's teardown. Whether a
    // sink may still be settling, which the engine's end then waits for.
    bool end();

private:
    // The last seek, from its call until the events the player queued before
    // it have come: an end among them is the one of the position left.
    struct Seeking {
        std::int64_t request;
        qint64 milliseconds;
        // Such an end came, and stopped the player.
        bool ended = false;
    };

    bool heard() const { return item_ == Item::loading || item_ == Item::ready; }
    // The last seek while its word waits; none once a load came after it.
    Seeking* unapplied() { return seeking_ && seeking_->request == request_ ? &*seeking_ : nullptr; }
    // The player with its audio output, made at the first load.
    QMediaPlayer& player();
    void statusChanged(QMediaPlayer::MediaStatus status);
    void durationChanged(qint64 milliseconds);
    void ready();
    void ended();
    // Whether an end heard now is the one a move from the end left, told
    // again: it comes before the sound from the move's position on could
    // have played half of its way to the end.
    bool oldEnd() const;
    // Whether an end heard now is the one of the position a paused move
    // left: paused before the last picture, the player finds no end of its own.
    bool endLeft() const { return !ticker_.isActive() && stillAt_ && !tail_ && !movedAgain_; }
    // Puts the player at `milliseconds`, playing on while a play is asked
    // for (the ticker runs), and draws the picture there; past the last
    // picture, it draws that one first and stands there until it plays.
    void moveTo(qint64 milliseconds);
    // Gives the video's pictures to the sink, or stops decoding them.
    void decodePictures(bool decode);
    void picture(const QVideoFrame& frame);
    // Goes on from the position past the last picture it stands for.
    void playTail();
    void tellTime(double seconds);
    // Whether the picture drawn last is the one at `milliseconds`.
    bool pictureShows(qint64 milliseconds) const;
    // The picture shown: the sink's last, or the one a paused move shows.
    QVideoFrame shownPicture() const;
    // Whether `frame` is the one to show where a paused move put the
    // position; a later one gives way to the one shown there.
    bool stillShows(const QVideoFrame& frame);
    // Plays, or a move plays on: the pictures go on from the position.
    void goesOn() {
        stillAt_.reset();
        stillPicture_ = {};
        rendererFresh_ = false;
    }
    // Whether a picture drawn in the generation `drawn` is still to be shown.
    bool shows(int drawn) const {
        return drawn == pictures_ || (drawn + 1 == pictures_ && drawn == freshGeneration_);
    }
    // Once what the player queued before the seek `request` has come.
    void applied(std::int64_t request);
    // Tells the item failed, `status` saying why: for its file, or since the sound output is gone.
    void fail(const QString& why, Status status = Status::failed);
    // Whether the sound server Qt's client knew is gone; then the item
    // fails (no sound output) and the player is let go.
    bool soundGone();
    void letGoOfPlayer();
    // The sound of a stream that played stopped being fed.
    void soundStopped();
    // Until when the player must keep its sink; none when it may go now.
    std::optional<Clock::time_point> sinkSettles() const;
    // Until when the sinks of the player and of those let go may settle.
    std::optional<Clock::time_point> allSettle() const;
    // Runs `then` on the engine's thread once the sink has settled at `settles`, unless the engine is gone.
    void onceSettled(Clock::time_point settles, std::function<void()> then);
    // The player lets go of its item, at once, or kept with it until its
    // sink settles while a new player takes the next.
    void letGoOfItem();
    // Tells the length once per load; none when it never turned positive.
    void tellDuration(std::optional<double> seconds);
    // Runs `event` on a later turn, unless the engine is gone by then.
    void post(std::function<void()> event);
    double seconds(qint64 milliseconds) const { return static_cast<double>(milliseconds) / 1000; }
    bool pastPictures(qint64 milliseconds) const { return lastPicture_ && milliseconds > *lastPicture_; }

    // What became of the current item; a cleared one tells nothing more.
    enum class Item { none, loading, ready, failed };

    // First, so that it outlives the player and its threads.
    QuietMediaLibrary quiet_;
    Events events_;
    // The request the events name: the last load or seek.
    std::int64_t request_ = 0;
    // The last load's request.
    std::int64_t loaded_ = 0;
    Item item_ = Item::none;
    bool durationTold_ = false;
    // The player found the item's end since it was loaded or last moved: it
    // stands stopped there, and its audio keeps that end until it is moved.
    bool ended_ = false;
    // A move from the end, until the next pause, move or load: the player's
    // threads may still tell that end once it plays, before the move reaches
    // them (on a busy machine, a millisecond after the Play that follows a
    // move to the start).
    struct FromEnd {
        qint64 milliseconds;
        // When it played from there; none before.
        std::optional<Clock::time_point> played;
    };
    std::optional<FromEnd> fromEnd_;
    std::optional<Seeking> seeking_;
    Frames frames_;
    // When the video's last picture starts; none for sound alone. The sound
    // may run on past it (a second and more where the microphone delivers in
    // bursts).
    std::optional<qint64> lastPicture_;
    // The sink is the player's video output. Qt 6.4's FFmpeg decoder draws
    // only what lies at or after the position, and its renderer, once past
    // the last picture, spins on the end of its stream as long as it lives;
    // so the sink decodes while the player stands at or before the last
    // picture, whoever looks, and the renderer goes when the player passes it.
    bool decoding_ = false;
    // The position past the last picture that the player stands for while it
    // shows that picture, and goes to when it plays.
    std::optional<qint64> tail_;
    // Play goes on from `tail_` once the last picture is drawn.
    bool playOnPicture_ = false;
    // The request a pause that drew the picture at its position made: the
    // position told is the one of the picture it draws.
    std::optional<std::int64_t> tellOnPicture_;
    // Counts the moves that drop the pictures drawn before them; read on the
    // renderer's thread as it draws.
    std::atomic<int> pictures_ = 0;
    // A renderer made anew by a move has drawn nothing yet: its first
    // picture may be decoded without the pictures it refers to (a grey one).
    // A paused move shows it only if no other comes soon after it; a move
    // while playing never does, since more follow.
    std::atomic<bool> rendererFresh_ = false;
    // The generation such a move drew in before it dropped the pictures
    // drawn so far: the seek's own may be among them, and is shown still.
    std::optional<int> freshGeneration_;
    // When the sound was last fed before it stopped: a pause, a paused move
    // (which decodes a little sound too), the end; none while it plays.
    std::optional<Clock::time_point> fedLast_;
    // The sound stream played since the load: only a stream that played runs dry.
    bool soundPlayed_ = false;
    // Where a paused move put the position, until it plays or moves again,
    // and the earliest picture drawn there since: the one it shows.
    std::optional<qint64> stillAt_;
    QVideoFrame stillPicture_;
    // The paused move was made again after the end of the position it left
    // came: once, until the next move.
    bool movedAgain_ = false;
    // The last picture the sink was given, kept as it is told. Qt 6.4's
    // renderer gives the sink its pictures on its own thread, where the sink
    // takes them without a lock: the sink's own is never read here.
    mutable std::mutex drawnMutex_;
    QVideoFrame drawn_;

    // The queued events' context: none runs once it is gone.
    QObject context_;
    // The player's video output while the player decodes pictures.
    QVideoSink sink_;
    // From the first load on; goes after the player, which uses it.
    std::unique_ptr<QAudioOutput> audio_;
    // The loaded item, open while the player may read it: from its load to
    // the next load or clear, and after the player, which reads it.
    FileDescriptor source_;
    std::filesystem::path file_;
    // From the first load on: an engine that never plays carries no media backend.
    std::unique_ptr<QMediaPlayer> player_;
    // Kept for the player made later.
    double rate_ = 1;
    // A player was made, and with it the media library's client of the sound server.
    bool playerMade_ = false;
    QTimer ticker_;
    // Players let go while their sinks settle, each until its time.
    std::list<SettlingPlayer> settling_;
};

QtEngine::QtEngine() {
    routeFfmpegLog({av_log_set_callback, av_log_format_line2});
    ticker_.setInterval(tickMilliseconds);
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, &context_, [this] {
        // Until a seek is applied, the position may be the end it left;
        // while the last picture is drawn, it is that picture's.
        if (soundGone() || unapplied() || playOnPicture_) return;
        post([this, request = request_, at = seconds(player_->position())] { events_.time(request, at); });
    });
    // Kept where it is drawn. Queued also when the sink is fed on the engine's
    // thread, inside a call to the player; named by the pictures' generation
    // it was drawn in.
    QObject::connect(
        &sink_, &QVideoSink::videoFrameChanged, &context_,
        [this](const QVideoFrame& frame) {
            {
                std::lock_guard lock(drawnMutex_);
                drawn_ = frame;
            }
            const bool first = frame.isValid() && rendererFresh_.exchange(false);
            post([this, frame, drawn = pictures_.load(), first] {
                if (!first) {
                    if (shows(drawn)) picture(frame);
                    return;
                }
                QTimer::singleShot(freshPictureWait, &context_, [this, frame, drawn] {
                    if (shows(drawn) && stillAt_ && !stillPicture_.isValid()) picture(frame);
                });
            });
        },
        Qt::DirectConnection);
}

bool QtEngine::end() {
    soundGone();
    ticker_.stop();
    if (player_) QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
    // What is on its way still finds the engine, and tells no one.
    events_ = {
        .status = [](std::int64_t, Status) {},
        .duration = [](std::int64_t, std::optional<double>) {},
        .time = [](std::int64_t, double) {},
        .ended = [](std::int64_t) {},
        .sought = [](std::int64_t) {},
    };
    frames_ = {};
    if (playerMade_) leaveWithoutMediaTeardown();
    return allSettle().has_value();
}

std::optional<Clock::time_point> QtEngine::allSettle() const {
    // A server gone keeps its players for good: none settles.
    if (soundServer().gone()) return std::nullopt;
    std::optional<Clock::time_point> settles = sinkSettles();
    for (const SettlingPlayer& kept : settling_) settles = std::max(settles.value_or(kept.until), kept.until);
    return settles;
}

// The player signals while it goes; nothing here may hear it then (end()).
// Only a sink that may be settling, its player's or a kept one's, holds the
// end, until the last of them has settled (at most `settling` after a
// pause): on the engine's thread, which the program's quit does not wait
// for (EngineThread).
QtEngine::~QtEngine() {
    if (const std::optional<Clock::time_point> settles = allSettle()) std::this_thread::sleep_until(*settles);
}

QMediaPlayer& QtEngine::player() {
    if (player_) return *player_;
    // An audio output starts QtMultimedia's own client of the sound server, whose teardown at exit (Qt 6.4)
    // disconnects without its loop's lock and can crash the process on quit: a run that never plays does
    // not carry that client, and one that does leaves without its teardown.
    audio_ = std::make_unique<QAudioOutput>();
    soundServer();
    playerMade_ = true;
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(audio_.get());
    player_->setPlaybackRate(rate_);
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &context_,
                     [this](QMediaPlayer::MediaStatus status) { statusChanged(status); });
    QObject::connect(player_.get(), &QMediaPlayer::durationChanged, &context_,
                     [this](qint64 milliseconds) { durationChanged(milliseconds); });
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &context_,
                     [this](QMediaPlayer::Error error, const QString& why) {
                         if (error != QMediaPlayer::NoError) fail(why);
                     });
    return *player_;
}

void QtEngine::listen(Events events) { events_ = std::move(events); }

void QtEngine::load(std::int64_t request, const std::filesystem::path& file) {
    ticker_.stop();
    // The player stops the item it holds before it takes another, and says
    // that item is loaded again: heard as the new one, that would make it
    // ready before its length is read, which fails it. The item goes unheard
    // first (and a source it already has would otherwise tell nothing).
    item_ = Item::none;
    letGoOfItem();
    // The decoder has gone with its renderer: the pictures it drew, on their way still, are not the next item's.
    ++pictures_;
    request_ = loaded_ = request;
    // The player has let go of the item before: it reads it no more.
    source_ = {};
    file_ = file;
    item_ = Item::loading;
    durationTold_ = false;
    ended_ = false;
    fromEnd_.reset();
    tail_.reset();
    playOnPicture_ = false;
    lastPicture_.reset();
    goesOn();
    // Only a regular file: a pipe put in its place would block the player.
    try {
        struct stat info {};
        source_ = openRegularFile(file, info);
    } catch (const Error& error) {
        fail(QString::fromStdString(error.description()));
        return;
    }
    if (soundServer().gone()) {
        fail(noSoundOutput, Status::noSoundOutput);
        return;
    }
    QMediaPlayer& media = player();
    const QUrl address = descriptorAddress(source_);
    lastPicture_ = lastPicture(address);
    // The picture of the last item goes; the new item's first comes once drawn.
    sink_.setVideoFrame({});
    decodePictures(lastPicture_.has_value());
    media.setSource(address);
    // Qt 6.4's FFmpeg backend plays each new item at normal speed, while the
    // player keeps its rate and hands it on only when it changes.
    if (rate_ != 1) {
        media.setPlaybackRate(1);
        media.setPlaybackRate(rate_);
    }
}

void QtEngine::clear() {
    ticker_.stop();
    item_ = Item::none;
    ended_ = false;
    fromEnd_.reset();
    tail_.reset();
    playOnPicture_ = false;
    lastPicture_.reset();
    goesOn();
    letGoOfItem();
    ++pictures_;
    source_ = {};
    sink_.setVideoFrame({});
}

void QtEngine::play() {
    if (!heard() || soundGone()) return;
    ticker_.start();
    goesOn();
    soundPlayed_ = true;
    fedLast_.reset();
    if (fromEnd_ && !fromEnd_->played) fromEnd_->played = Clock::now();
    if (tail_) {
        playTail();
    } else if (ended_) {
        moveTo(player_->position());
    } else {
        player_->play();
    }
}

void QtEngine::pause() {
    const bool playing = ticker_.isActive();
    ticker_.stop();
    fromEnd_.reset();
    const bool onPicture = std::exchange(playOnPicture_, false);
    if (!player_) return;
    player_->pause();
    if (!playing) return;
    soundStopped();
    // Until a seek is applied, or while the last picture is drawn, the
    // position told stands for the one asked.
    if (unapplied() || onPicture || item_ != Item::ready || ended_) return;
    // The last tick can be a quarter second old: the page shows where the
    // player paused, and the picture there. Ahead of the position (which
    // lags the player's clock), the picture tells where it paused; behind it
    // (a busy machine), the decoder draws the first picture from the
    // position on, which then tells it.
    const qint64 at = player_->position();
    const QVideoFrame shown = shownPicture();
    if (!decoding_ || tail_ || pictureShows(at)) {
        tellTime(seconds(at));
    } else if (shown.isValid() && shown.startTime() > at * 1000) {
        tellTime(static_cast<double>(shown.startTime()) / 1e6);
    } else {
        tellTime(seconds(at));
        moveTo(at);
        // The pictures drawn before the move, on their way still, are behind.
        ++pictures_;
        tellOnPicture_ = request_;
    }
}

void QtEngine::tellTime(double at) {
    post([this, request = request_, at] { events_.time(request, at); });
}

QVideoFrame QtEngine::shownPicture() const {
    if (stillPicture_.isValid()) return stillPicture_;
    std::lock_guard lock(drawnMutex_);
    return drawn_;
}

bool QtEngine::pictureShows(qint64 milliseconds) const {
    const QVideoFrame shown = shownPicture();
    if (!shown.isValid()) return false;
    const qint64 at = milliseconds * 1000;
    if (shown.startTime() > at) return false;
    // The last picture stands on past its end.
    if (lastPicture_ && shown.startTime() >= *lastPicture_ * 1000) return true;
    return std::max(shown.startTime(), shown.endTime()) > at;
}

void QtEngine::seek(std::int64_t request, double seconds) {
    request_ = request;
    seeking_ = Seeking{request, std::llround(seconds * 1000)};
    if (player_ && item_ == Item::ready) moveTo(seeking_->milliseconds);
    // The player applies a seek within setPosition, but what its threads
    // found before (an end above all) still waits in the engine thread's queue;
    // this comes after all of it.
    post([this, request] { applied(request); });
}

void QtEngine::applied(std::int64_t request) {
    const Seeking* seeking = unapplied();
    if (seeking && seeking->request == request) {
        // The player stopped at that end, and would play from the start when
        // asked next: the move is made again, and the play asked for goes on.
        if (seeking->ended && heard()) moveTo(seeking->milliseconds);
        seeking_.reset();
    }
    events_.sought(request);
}

// Paused, the decoder draws a picture only when it pauses from stopped, or
// seeks while its reading goes on; its reading stops at the file's end, and a
// seek alone does not start it again. So a paused move of a video stops the
// player first. Playing, a pause around the seek starts the reading again; it
// also keeps the audio thread, which, in the midst of a cycle, would set the
// clock back to the position it left (seen in a few seeks in a hundred on a
// busy machine). Past its end, the player's audio keeps that end until it is
// moved; a video's renderer made anew is the decoder's only other stream
// then, and it has not ended, so the move does not end again at once.
void QtEngine::moveTo(qint64 milliseconds) {
    const bool playing = ticker_.isActive();
    if (!playing) soundStopped();
    const bool wasEnded = std::exchange(ended_, false);
    movedAgain_ = false;
    fromEnd_.reset();
    if (wasEnded) fromEnd_ = FromEnd{milliseconds, playing ? std::optional(Clock::now()) : std::nullopt};
    tail_.reset();
    playOnPicture_ = false;
    if (!lastPicture_) {
        // Sound alone draws nothing, and reads again once it plays; from its
        // end, where the reading stopped, only after a stop: after a seek
        // alone, one play in ten fed the sound nothing and stood still.
        if (wasEnded) {
            player_->stop();
        } else if (playing) {
            player_->pause();
        }
        player_->setPosition(milliseconds);
        if (playing) player_->play();
        return;
    }
    const qint64 at = pastPictures(milliseconds) ? *lastPicture_ : milliseconds;
    goesOn();
    if (!playing) stillAt_ = at;
    if (pastPictures(milliseconds)) {
        tail_ = milliseconds;
        const QVideoFrame shown = shownPicture();
        if (!wasEnded && shown.isValid() && shown.startTime() >= *lastPicture_ * 1000) {
            // The last picture is drawn already.
            if (playing) playTail();
            return;
        }
        playOnPicture_ = playing;
    }
    // A renderer given to a decoder whose reading stopped finds the video's
    // packets where they were, amid a group of pictures: the second seek,
    // once the reading goes on, starts its pictures from a keyframe too.
    const bool renderedAnew = !decoding_;
    if (playing && !playOnPicture_ && !renderedAnew) {
        player_->pause();
        player_->setPosition(at);
        player_->play();
        return;
    }
    player_->stop();
    if (renderedAnew) {
        // What was drawn before the move, on its way still, is not shown.
        ++pictures_;
        rendererFresh_ = true;
    }
    decodePictures(true);
    player_->setPosition(at);
    player_->pause();
    if (renderedAnew) {
        player_->setPosition(at);
        // The pause may have drawn a picture decoded from those packets
        // without the pictures it refers to: not the movie's. It is the
        // renderer's first, which waits for another. The seek's own may be
        // drawn before this too, and is shown still: a paused player draws
        // no other, and a seek more draws it again only while the reading
        // goes on (near the end, it may have read to the file's end meanwhile).
        freshGeneration_ = pictures_++;
        player_->setPosition(at);
    }
    if (playing && !playOnPicture_) player_->play();
}

void QtEngine::playTail() {
    playOnPicture_ = false;
    decodePictures(false);
    player_->setPosition(*std::exchange(tail_, std::nullopt));
    player_->play();
}

void QtEngine::decodePictures(bool decode) {
    if (decoding_ == decode || !player_) return;
    decoding_ = decode;
    player_->setVideoOutput(decode ? &sink_ : nullptr);
}

void QtEngine::picture(const QVideoFrame& frame) {
    if (!frame.isValid() || !stillShows(frame)) return;
    if (frames_) frames_(frame.toImage());
    if (std::exchange(tellOnPicture_, std::nullopt) == request_)
        events_.time(request_, static_cast<double>(frame.startTime()) / 1e6);
    if (!lastPicture_ || frame.startTime() < *lastPicture_ * 1000) return;
    if (playOnPicture_) {
        playTail();
    } else if (player_->playbackState() == QMediaPlayer::PlayingState &&
               player_->position() >= *lastPicture_ - tickMilliseconds) {
        // Not a picture queued before a move back; the player's position
        // lags its clock by up to a tenth of a second.
        decodePictures(false);
    }
}

// A paused decoder may draw a second picture after a move (seen on a busy
// machine: picture 0, then 1, after a move to 0): the earliest from the
// position on is the one there, and the one shown. A picture before the
// position passes as it comes; so does a later one until that earliest one
// is drawn, since a picture decoded amid a group of pictures may come first.
bool QtEngine::stillShows(const QVideoFrame& frame) {
    if (!stillAt_ || frame.startTime() < *stillAt_ * 1000) return true;
    if (stillPicture_.isValid() && frame.startTime() > stillPicture_.startTime()) return false;
    stillPicture_ = frame;
    return true;
}

// The sink goes with a change of speed: while it settles, the speed is
// handed on once it has.
void QtEngine::setRate(double rate) {
    rate_ = rate;
    if (!player_) return;
    const std::optional<Clock::time_point> settles = sinkSettles();
    if (!settles) {
        player_->setPlaybackRate(rate);
        return;
    }
    onceSettled(*settles, [this, player = player_.get()] {
        if (player_.get() == player && !soundGone()) player_->setPlaybackRate(rate_);
    });
}

// The sink holds the picture at the position, or gets it once drawn.
void QtEngine::setVideoFrames(Frames frames) {
    frames_ = std::move(frames);
    if (!frames_ || !lastPicture_) return;
    post([this, frame = shownPicture()] {
        if (frame.isValid() && frames_) frames_(frame.toImage());
    });
}

void QtEngine::statusChanged(QMediaPlayer::MediaStatus status) {
    if (!heard()) return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: ready(); break;
    case QMediaPlayer::InvalidMedia: fail(player_->errorString()); break;
    case QMediaPlayer::EndOfMedia:
        ended_ = true;
        soundStopped();
        // A renderer made anew when it moves does not end again at once.
        decodePictures(false);
        ended();
        break;
    default: break;
    }
}

void QtEngine::durationChanged(qint64 milliseconds) {
    if (!heard() || milliseconds <= 0) return;
    tellDuration(seconds(milliseconds));
}

void QtEngine::ready() {
    if (item_ != Item::loading) return;
    item_ = Item::ready;
    // Told first, so that a load without a length never starts playing.
    tellDuration(std::nullopt);
    post([this, request = request_] { events_.status(request, Status::ready); });
}

// Loaded, the player stands stopped and draws no picture. Drawn before the
// listener's seek to the load position has come, the start's picture would
// show first.
void QtEngine::readyHeard(std::int64_t request) {
    if (request != loaded_ || item_ != Item::ready || !lastPicture_ || tail_ ||
        player_->playbackState() != QMediaPlayer::StoppedState)
        return;
    moveTo(player_->position());
}

void QtEngine::ended() {
    if (Seeking* seeking = unapplied()) {
        seeking->ended = true;
        return;
    }
    if (oldEnd()) {
        // The move is made again, once, and the play goes on.
        const qint64 from = fromEnd_->milliseconds;
        Log::app.debug("the end told again after a move from it to %{public}lld ms: moved there again",
                       static_cast<long long>(from));
        moveTo(from);
        fromEnd_.reset();
        return;
    }
    if (endLeft()) {
        // Its decoder stood at the last picture before the move, and what it
        // found there came after the move (on a busy machine, in one paused
        // move in a hundred from past the end back into the movie).
        const qint64 at = *stillAt_;
        Log::app.debug("the end of the position left told after a paused move to %{public}lld ms: moved there again",
                       static_cast<long long>(at));
        moveTo(at);
        movedAgain_ = true;
        return;
    }
    fromEnd_.reset();
    ticker_.stop();
    const qint64 end = player_->duration() > 0 ? player_->duration() : player_->position();
    post([this, request = request_, at = seconds(end)] {
        events_.time(request, at);
        events_.ended(request);
    });
}

bool QtEngine::oldEnd() const {
    if (!fromEnd_ || !fromEnd_->played || !ticker_.isActive()) return false;
    const double played = std::chrono::duration<double>(Clock::now() - *fromEnd_->played).count();
    return played * rate_ < seconds(player_->duration() - fromEnd_->milliseconds) / 2;
}

void QtEngine::fail(const QString& why, Status status) {
    if (!heard()) return;
    Log::app.error("cannot play %s: %{public}s", file_.string(), why.toStdString());
    // Before the length, so that the listener knows why from the first.
    post([this, request = request_, status] { events_.status(request, status); });
    tellDuration(std::nullopt);
    item_ = Item::failed;
    ticker_.stop();
    if (player_ && soundServer().gone()) {
        letGoOfPlayer();
    } else if (player_) {
        player_->stop();
    }
}

bool QtEngine::soundGone() {
    if (!player_ || !soundServer().gone()) return false;
    // Lets go of the player when the item was heard; this when it was not.
    fail(noSoundOutput, Status::noSoundOutput);
    if (player_) letGoOfPlayer();
    return true;
}

void QtEngine::soundStopped() {
    if (soundPlayed_) fedLast_ = Clock::now();
}

std::optional<Clock::time_point> QtEngine::sinkSettles() const {
    if (!fedLast_) return std::nullopt;
    const Clock::duration since = Clock::now() - *fedLast_;
    if (since <= feedsStill || since >= settling) return std::nullopt;
    return *fedLast_ + settling;
}

void QtEngine::onceSettled(Clock::time_point settles, std::function<void()> then) {
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(settles - Clock::now()), &context_,
                       std::move(then));
}

void QtEngine::letGoOfItem() {
    if (soundGone() || !player_) return;
    const std::optional<Clock::time_point> settles = sinkSettles();
    fedLast_.reset();
    soundPlayed_ = false;
    if (!settles) {
        player_->setSource(QUrl());
        return;
    }
    QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
    // The sink and the pictures go to the next player.
    decodePictures(false);
    settling_.emplace_back(*settles, std::move(source_), std::move(audio_), std::move(player_));
    onceSettled(*settles, [this, kept = std::prev(settling_.end())] { settling_.erase(kept); });
}

// A player of a server gone is paused and kept for good (keepForGood): one
// for the process, since a load fails before it makes another.
void QtEngine::letGoOfPlayer() {
    QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
    ticker_.stop();
    decodePictures(false);
    // The pictures on their way would ask the player for its state.
    ++pictures_;
    // A sink kept for good never goes: none settles.
    fedLast_.reset();
    keepForGood(std::move(player_), std::move(audio_));
}

void QtEngine::tellDuration(std::optional<double> seconds) {
    if (std::exchange(durationTold_, true)) return;
    post([this, request = request_, seconds] { events_.duration(request, seconds); });
}

void QtEngine::post(std::function<void()> event) {
    QMetaObject::invokeMethod(&context_, std::move(event), Qt::QueuedConnection);
}

// Qt's player opens an item within setSource, and the engine reads the last
// picture's time beside it: for a movie written in fragments FFmpeg reads
// the index of every fragment, a fifth of a second and more for an hour. So
// the engine and its player live on a thread of their own, each engine on
// one: the calls go there in their order and return at once; the events,
// and the pictures converted to images there, come back to the GUI thread on
// a later turn. A picture of an item loaded before the last load or clear
// is dropped on its way.
class EngineThread final : public MediaEngine {
public:
    EngineThread() {
        thread_->setObjectName("media engine");
        home_->moveToThread(thread_);
        QObject::connect(thread_, &QThread::finished, home_, &QObject::deleteLater);
        thread_->start();
        there([this] { engine_ = std::make_unique<QtEngine>(); }, Qt::BlockingQueuedConnection);
    }
    // Waits for the call in hand there, a load's open too, and the engine
    // tells nothing more. A sound stream that may be settling holds the
    // engine's end (~QtEngine) on its thread alone, which lets the engine go
    // and ends once it has settled: the program's quit does not wait for it,
    // since the process leaves without the media library's teardown
    // (Player/KeptPlayers.h), so that the sink is never freed; a process
    // that goes on frees it once settled.
    ~EngineThread() override {
        bool settling = false;
        there([this, &settling] { settling = engine_->end(); }, Qt::BlockingQueuedConnection);
        if (settling) {
            QThread* thread = thread_;
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            there([engine = engine_.release(), thread] {
                delete engine;
                thread->quit();
            });
            return;
        }
        there([this] { engine_.reset(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete thread_;
    }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void listen(Events events) override {
        events_ = std::move(events);
        there([this] { engine_->listen(backHere()); });
    }
    void load(std::int64_t request, const std::filesystem::path& file) override {
        ++items_;
        there([this, request, file] {
            ++itemsThere_;
            engine_->load(request, file);
        });
    }
    void clear() override {
        ++items_;
        there([this] {
            ++itemsThere_;
            engine_->clear();
        });
    }
    void play() override {
        there([this] { engine_->play(); });
    }
    void pause() override {
        there([this] { engine_->pause(); });
    }
    void seek(std::int64_t request, double seconds) override {
        there([this, request, seconds] { engine_->seek(request, seconds); });
    }
    void setRate(double rate) override {
        there([this, rate] { engine_->setRate(rate); });
    }
    void setVideoFrames(Frames frames) override {
        frames_ = std::move(frames);
        there([this, given = bool(frames_)] {
            engine_->setVideoFrames(given ? Frames([this](const QImage& image) {
                here([this, image, item = itemsThere_] {
                    if (item == items_ && frames_) frames_(image);
                });
            })
                                          : Frames());
        });
    }

private:
    void there(std::function<void()> call, Qt::ConnectionType type = Qt::QueuedConnection) {
        QMetaObject::invokeMethod(home_, std::move(call), type);
    }
    void here(std::function<void()> event) {
        QMetaObject::invokeMethod(&here_, std::move(event), Qt::QueuedConnection);
    }
    // The engine's events, told here as they come there.
    Events backHere() {
        return {
            .status =
                [this](std::int64_t request, Status status) {
                    here([=, this] {
                        events_.status(request, status);
                        // After what the listener asked in answer to it.
                        if (status == Status::ready) there([this, request] { engine_->readyHeard(request); });
                    });
                },
            .duration = [this](
                            std::int64_t request,
                            std::optional<double> seconds) { here([=, this] { events_.duration(request, seconds); }); },
            .time = [this](std::int64_t request,
                           double seconds) { here([=, this] { events_.time(request, seconds); }); },
            .ended = [this](std::int64_t request) { here([=, this] { events_.ended(request); }); },
            .sought = [this](std::int64_t request) { here([=, this] { events_.sought(request); }); },
        };
    }

    // Here, on the GUI thread: the events' context, none told once it is gone.
    QObject here_;
    Events events_;
    Frames frames_;
    // The loads and clears asked for here, and those made there.
    std::int64_t items_ = 0;
    std::int64_t itemsThere_ = 0;
    // Ends with the engine, which may be after this (~EngineThread).
    QThread* thread_ = new QThread;
    // The calls' context there, gone with the thread.
    QObject* home_ = new QObject;
    // Made, used and let go there.
    std::unique_ptr<QtEngine> engine_;
};

}  // namespace

std::unique_ptr<MediaEngine> makeEngine() { return std::make_unique<EngineThread>(); }

}  // namespace ruvel::QtMediaEngine

extern "C" {
extern ruvel::QtMediaEngine::MakeEngine* const ruvel_player_make_engine;
ruvel::QtMediaEngine::MakeEngine* const ruvel_player_make_engine = &ruvel::QtMediaEngine::makeEngine;
}
