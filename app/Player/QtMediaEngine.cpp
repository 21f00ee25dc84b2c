#include "Player/QtMediaEngine.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Base/Error.h"
#include "Base/FfmpegLog.h"
#include "Base/Log.h"
#include "Files/FileAccess.h"

namespace ruvel::QtMediaEngine {

namespace {

constexpr int tickMilliseconds = 250;
constexpr qint64 lastPictures = 150;

// While an engine lives, QtMultimedia's own lines go to the journal at debug
// level, their text private as the program's arguments are, instead of the
// terminal: its categories below critical, and the debug lines the FFmpeg
// backend writes in Qt's default category (its codec listing; the program
// writes no debug line there). Qt's warnings in the default category, critical
// messages and every other category go on to the handler before, at their
// level; the last engine to go restores it. FFmpeg's log has its route for the
// process (Base/FfmpegLog.h).
std::mutex handlerMutex;
int livingEngines = 0;
QtMessageHandler otherMessages = nullptr;

bool fromMediaLibrary(QtMsgType type, std::string_view category) {
    if (category.starts_with("qt.multimedia")) return type != QtCriticalMsg && type != QtFatalMsg;
    return category == "default" && (type == QtDebugMsg || type == QtInfoMsg);
}

void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string_view category = context.category ? context.category : "";
    if (fromMediaLibrary(type, category)) {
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
    // Draws the picture at the position of a video, to a receiver given
    // meanwhile too, and goes on drawing if it plays.
    void showPicture();
    void ended();
    // Moves the player, playing or not, to `milliseconds`; loads the item
    // again there once the player found its end.
    void moveTo(qint64 milliseconds);
    // Loads the item in hand again, at `milliseconds`: paused there, or
    // playing on while a play is asked for (the ticker runs).
    void reload(qint64 milliseconds);
    // Hands the rate to the player, which plays each item it loads at normal speed.
    void keepRate();
    // Once what the player queued before the seek `request` has come.
    void applied(std::int64_t request);
    void fail(const QString& why);
    // Tells the length once per load; none when it never turned positive.
    void tellDuration(std::optional<double> seconds);
    // Runs `event` on a later turn, unless the engine is gone by then.
    void post(std::function<void()> event);
    double seconds(qint64 milliseconds) const { return static_cast<double>(milliseconds) / 1000; }

    // What became of the current item; a cleared one tells nothing more.
    enum class Item { none, loading, ready, failed };

    // First, so that it outlives the player and its threads.
    QuietMediaLibrary quiet_;
    Events events_;
    // The request the events name: the last load or seek.
    std::int64_t request_ = 0;
    Item item_ = Item::none;
    bool durationTold_ = false;
    // The player found the item's end since it was loaded. Qt 6.4's FFmpeg
    // decoder keeps that end through a seek, and after a seek only one of a
    // video's two streams may get a packet: the other tells its end again,
    // and the player stops, at the start. Whatever moves it from there loads
    // the item again, so that it starts clean.
    bool ended_ = false;
    std::optional<Seeking> seeking_;
    Frames frames_;

    // The queued events' context: none runs once it is gone.
    QObject context_;
    // The player's video output while a receiver of the pictures is set.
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
    QTimer ticker_;
};

QtEngine::QtEngine() {
    routeFfmpegLog({av_log_set_callback, av_log_format_line2});
    ticker_.setInterval(tickMilliseconds);
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, &context_, [this] {
        // Until a seek is applied, the position may be the end it left.
        if (unapplied()) return;
        post([this, request = request_, at = seconds(player_->position())] { events_.time(request, at); });
    });
    // Queued also when the sink is fed on the GUI thread, inside a call to the player.
    QObject::connect(
        &sink_, &QVideoSink::videoFrameChanged, &context_,
        [this](const QVideoFrame& frame) {
            if (frame.isValid() && frames_) frames_(frame.toImage());
        },
        Qt::QueuedConnection);
}

// The player signals while it goes; nothing here may hear it then.
QtEngine::~QtEngine() {
    if (player_) QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
}

QMediaPlayer& QtEngine::player() {
    if (player_) return *player_;
    // An audio output starts QtMultimedia's own client of the sound server, whose teardown at exit (Qt 6.4)
    // disconnects without its loop's lock and can abort the process on quit: a run that never plays must
    // not carry that client.
    audio_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(audio_.get());
    player_->setPlaybackRate(rate_);
    if (frames_) player_->setVideoOutput(&sink_);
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
    QMediaPlayer& media = player();
    // The player stops the item it holds before it takes another, and says
    // that item is loaded again: heard as the new one, that would make it
    // ready before its length is read, which fails it. The item goes unheard
    // first (and a source it already has would otherwise tell nothing).
    item_ = Item::none;
    media.setSource(QUrl());
    request_ = request;
    // The player has let go of the item before: it reads it no more.
    source_ = {};
    file_ = file;
    item_ = Item::loading;
    durationTold_ = false;
    ended_ = false;
    // Only a regular file: a pipe put in its place would block the player.
    try {
        struct stat info {};
        source_ = openRegularFile(file, info);
    } catch (const Error& error) {
        fail(QString::fromStdString(error.description()));
        return;
    }
    media.setSource(descriptorAddress(source_));
    keepRate();
}

// Qt 6.4's FFmpeg backend plays each new item at normal speed, while the
// player keeps its rate and hands it on only when it changes.
void QtEngine::keepRate() {
    if (rate_ == 1) return;
    player_->setPlaybackRate(1);
    player_->setPlaybackRate(rate_);
}

void QtEngine::clear() {
    ticker_.stop();
    item_ = Item::none;
    ended_ = false;
    if (player_) player_->setSource(QUrl());
    source_ = {};
}

void QtEngine::play() {
    if (!heard()) return;
    ticker_.start();
    if (ended_) {
        reload(player_->position());
    } else {
        player_->play();
    }
}

void QtEngine::pause() {
    ticker_.stop();
    if (player_) player_->pause();
}

void QtEngine::seek(std::int64_t request, double seconds) {
    request_ = request;
    seeking_ = Seeking{request, std::llround(seconds * 1000)};
    // Sought past its last picture, the decoder draws none, and the picture
    // left would stand at the end: a video is sought to its last pictures
    // (two at the recorder's 15 a second, and the sound the movie holds past
    // them), and ends from there.
    if (player_ && player_->hasVideo() && player_->duration() > lastPictures)
        seeking_->milliseconds = std::min(seeking_->milliseconds, player_->duration() - lastPictures);
    if (player_) moveTo(seeking_->milliseconds);
    // The player applies a seek within setPosition, but what its threads
    // found before (an end above all) still waits in the GUI thread's queue;
    // this comes after all of it.
    post([this, request] { applied(request); });
}

void QtEngine::applied(std::int64_t request) {
    const Seeking* seeking = unapplied();
    if (seeking && seeking->request == request) {
        // The player stopped at that end, and would play from the start when
        // asked next: the seek is made again, and the play asked for goes on.
        if (seeking->ended && heard()) reload(seeking->milliseconds);
        seeking_.reset();
    }
    events_.sought(request);
}

// Within setPosition the player sets its clock to the position sought, then
// tells its audio thread; that thread, in the midst of a cycle then, sets the
// clock back to the position it left (seen in a few seeks in a hundred on a
// busy machine), and the player reads that out until the next cycle. Paused,
// the thread has no cycle under way.
void QtEngine::moveTo(qint64 milliseconds) {
    if (ended_) {
        reload(milliseconds);
        return;
    }
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    if (playing) player_->pause();
    player_->setPosition(milliseconds);
    if (playing) player_->play();
}

// The player lets go of the item first: it takes the same address again
// only as a new one. The descriptor stays open, and so the very file.
void QtEngine::reload(qint64 milliseconds) {
    ended_ = false;
    player_->setSource(QUrl());
    player_->setSource(descriptorAddress(source_));
    keepRate();
    // Paused from stopped, it draws the picture there.
    player_->setPosition(milliseconds);
    if (ticker_.isActive()) {
        player_->play();
    } else {
        player_->pause();
    }
}

void QtEngine::setRate(double rate) {
    rate_ = rate;
    if (player_) player_->setPlaybackRate(rate);
}

void QtEngine::setVideoFrames(Frames frames) {
    frames_ = std::move(frames);
    if (!player_) return;
    player_->setVideoOutput(frames_ ? &sink_ : nullptr);
    showPicture();
}

void QtEngine::statusChanged(QMediaPlayer::MediaStatus status) {
    if (!heard()) return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: ready(); break;
    case QMediaPlayer::InvalidMedia: fail(player_->errorString()); break;
    case QMediaPlayer::EndOfMedia:
        ended_ = true;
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
    // Once the listener has sought the start position, and played if it does:
    // loaded, the player stands stopped, and draws no picture there.
    post([this] {
        if (player_->playbackState() == QMediaPlayer::StoppedState) showPicture();
    });
}

// The player draws a picture while paused only when it pauses from stopped
// or seeks, and a video output it is given takes the packets from where its
// reading stands, past the last keyframe: the frames that refer to pictures
// before it decode against a flat grey stand-in, or not at all, and its
// drawing stays paused until the next pause and play. A seek to the position
// starts the pictures over from the keyframe before it.
void QtEngine::showPicture() {
    if (!frames_ || item_ != Item::ready || !player_->hasVideo()) return;
    // At the end the decoder draws nothing more; the sink holds the last picture it drew.
    if (ended_) {
        post([this, frame = sink_.videoFrame()] {
            if (frame.isValid() && frames_) frames_(frame.toImage());
        });
        return;
    }
    const qint64 at = player_->position();
    switch (player_->playbackState()) {
    case QMediaPlayer::StoppedState:
        player_->setPosition(at);
        player_->pause();
        break;
    // Paused within its last second or so, the decoder has read the file to
    // its end, and that end holds through a seek: it draws nothing more
    // there until the item is loaded again.
    case QMediaPlayer::PausedState: reload(at); break;
    case QMediaPlayer::PlayingState: moveTo(at); break;
    }
}

void QtEngine::ended() {
    if (Seeking* seeking = unapplied()) {
        seeking->ended = true;
        return;
    }
    ticker_.stop();
    const qint64 end = player_->duration() > 0 ? player_->duration() : player_->position();
    post([this, request = request_, at = seconds(end)] {
        events_.time(request, at);
        events_.ended(request);
    });
}

void QtEngine::fail(const QString& why) {
    if (!heard()) return;
    Log::app.error("cannot play %s: %{public}s", file_.string(), why.toStdString());
    tellDuration(std::nullopt);
    item_ = Item::failed;
    ticker_.stop();
    player_->stop();
    post([this, request = request_] { events_.status(request, Status::failed); });
}

void QtEngine::tellDuration(std::optional<double> seconds) {
    if (std::exchange(durationTold_, true)) return;
    post([this, request = request_, seconds] { events_.duration(request, seconds); });
}

void QtEngine::post(std::function<void()> event) {
    QMetaObject::invokeMethod(&context_, std::move(event), Qt::QueuedConnection);
}

}  // namespace

std::unique_ptr<MediaEngine> makeEngine() { return std::make_unique<QtEngine>(); }

}  // namespace ruvel::QtMediaEngine

extern "C" {
extern ruvel::QtMediaEngine::MakeEngine* const ruvel_player_make_engine;
ruvel::QtMediaEngine::MakeEngine* const ruvel_player_make_engine = &ruvel::QtMediaEngine::makeEngine;
}
