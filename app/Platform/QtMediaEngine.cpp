/*
 * Plays one file at a time through a QMediaPlayer and turns the player's signals into events for
 * one listener. Each event carries the number of the load it arose from and is queued, so the
 * listener is called on a later turn and never from inside an engine call. For each load a
 * duration, possibly empty, is told once, ahead of the ready or failed status. The player is made
 * late, by the first load or the first video output; a rate set earlier is kept for it.
 */
#include "Platform/QtMediaEngine.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "Base/Log.h"

namespace ruvel {

namespace {

constexpr int tickMilliseconds = 250;

}  // namespace

void preferFfmpegMediaBackend() { setenv("QT_MEDIA_BACKEND", "ffmpeg", 0); }

QtMediaEngine::QtMediaEngine() {
    ticker_.setInterval(tickMilliseconds);
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, &context_, [this] {
        // Number and position are taken at the tick, not at delivery, so a tick still queued when
        // another load begins keeps its own number. player_ exists here because only play() starts
        // the ticker.
        post([this, load = load_, at = seconds(player_->position())] { events_.time(load, at); });
    });
}

// The player signals while it goes; nothing here may hear it then.
QtMediaEngine::~QtMediaEngine() {
    if (player_) QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
}

QMediaPlayer& QtMediaEngine::player() {
    if (player_) return *player_;
    player_ = std::make_unique<QMediaPlayer>();
    // setRate() before this point could only store the rate.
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

// Queued events read events_ when they run, so those already waiting go to the new listener.
void QtMediaEngine::listen(Events events) { events_ = std::move(events); }

void QtMediaEngine::load(std::int64_t load, const std::filesystem::path& file) {
    // The state is reset before the source changes, so that signals raised by setSource() count
    // for the new load.
    ticker_.stop();
    load_ = load;
    item_ = Item::loading;
    durationTold_ = false;
    // Made at the first load: an audio output starts QtMultimedia's own client of the sound server, whose
    // teardown at exit (Qt 6.4) disconnects without its loop's lock and can abort the process on quit.
    // A run that never plays must not carry that client.
    QMediaPlayer& media = player();
    if (!audio_) {
        audio_ = std::make_unique<QAudioOutput>();
        media.setAudioOutput(audio_.get());
    }
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    // The player ignores the source it already has, and would tell nothing.
    if (media.source() == source) media.setSource(QUrl());
    media.setSource(source);
}

void QtMediaEngine::clear() {
    ticker_.stop();
    item_ = Item::none;
    if (player_) player_->setSource(QUrl());
}

void QtMediaEngine::play() {
    if (!heard()) return;
    player_->play();
    ticker_.start();
}

void QtMediaEngine::pause() {
    ticker_.stop();
    if (player_) player_->pause();
}

void QtMediaEngine::seek(double seconds) {
    // Rounded to the nearest millisecond: 1.2346 s becomes 1235, where truncation would give 1234.
    if (player_) player_->setPosition(std::llround(seconds * 1000));
}

void QtMediaEngine::setRate(double rate) {
    rate_ = rate;
    if (player_) player_->setPlaybackRate(rate);
}

void QtMediaEngine::setVideoOutput(QObject* output) {
    // A null output needs no player made for it. A real one makes the player ahead of the first
    // load, still without its audio output.
    if (output || player_) player().setVideoOutput(output);
}

void QtMediaEngine::statusChanged(QMediaPlayer::MediaStatus status) {
    if (!heard()) return;
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: ready(); break;
    case QMediaPlayer::InvalidMedia: fail(player_->errorString()); break;
    case QMediaPlayer::EndOfMedia: ended(); break;
    default: break;
    }
}

void QtMediaEngine::durationChanged(qint64 milliseconds) {
    // Zero is no length; telling it would use up the load's single duration event.
    if (!heard() || milliseconds <= 0) return;
    tellDuration(seconds(milliseconds));
}

void QtMediaEngine::ready() {
    // Both LoadedMedia and BufferedMedia lead here, and one load can pass through both; only the
    // first counts.
    if (item_ != Item::loading) return;
    item_ = Item::ready;
    // Told first, so that a load without a length never starts playing.
    tellDuration(std::nullopt);
    post([this, load = load_] { events_.status(load, Status::ready); });
}

void QtMediaEngine::ended() {
    ticker_.stop();
    // The last tick can lie up to an interval before the end: with a length of 12000 ms it may
    // have told 11.9 s, so the end itself is told. Without a known length the player's position
    // serves.
    const qint64 end = player_->duration() > 0 ? player_->duration() : player_->position();
    post([this, load = load_, at = seconds(end)] {
        events_.time(load, at);
        events_.ended(load);
    });
}

void QtMediaEngine::fail(const QString& why) {
    if (!heard()) return;
    Log::app.error("cannot play %s: %{public}s", player_->source().toLocalFile().toStdString(), why.toStdString());
    tellDuration(std::nullopt);
    item_ = Item::failed;
    ticker_.stop();
    player_->stop();
    post([this, load = load_] { events_.status(load, Status::failed); });
}

void QtMediaEngine::tellDuration(std::optional<double> seconds) {
    // The first call for a load wins: after a length of 90 s the empty one from ready() is
    // dropped, and so is a length that arrives after ready().
    if (std::exchange(durationTold_, true)) return;
    post([this, load = load_, seconds] { events_.duration(load, seconds); });
}

void QtMediaEngine::post(std::function<void()> event) {
    // Queued even on the same thread. Events still waiting when context_ is destroyed are
    // discarded, so their captured this is not used afterwards.
    QMetaObject::invokeMethod(&context_, std::move(event), Qt::QueuedConnection);
}

}  // namespace ruvel
