#include "Shell/Player.h"

#include <utility>

namespace ruvel {

namespace {

// How far from the position sought the engine's first reports after a seek
// may lie: a little before it (a packet's start), and as far past it as a
// fast play gets before a late first report.
constexpr double seekSlack = 0.5;
constexpr double seekReach = 2.5;
// Reports far from it before any is taken, about two seconds of them.
constexpr int farReportsAtMost = 8;

}  // namespace

Player::Player(std::unique_ptr<MediaEngine> engine) : engine_(std::move(engine)) {
    // The engine belongs to the player, so its events never outlive it.
    engine_->listen({
        .status = [this](std::int64_t request, MediaEngine::Status status) { statusChanged(request, status); },
        .duration = [this](std::int64_t request, std::optional<double> seconds) { durationRead(request, seconds); },
        .time = [this](std::int64_t request, double seconds) { timeReported(request, seconds); },
        .ended = [this](std::int64_t request) { ended(request); },
    });
}

void Player::load(const std::filesystem::path& file, double at, bool play) {
    pause();
    const std::int64_t load = loaded_ = ++generation_;
    awaitSeek(std::nullopt);
    url.set(file);
    failed.set(false);
    duration.set(0);
    time.set(at);
    pending_ = Pending{at, play};
    isPlaying.set(play);
    engine_->load(load, file);
}

void Player::play() {
    if (!url.get() || failed.get()) return;
    isPlaying.set(true);
    if (pending_) {
        pending_->play = true;
        return;
    }
    if (duration.get() > 0 && time.get() >= duration.get()) seek(0);
    engine_->play();
}

void Player::pause() {
    if (pending_) pending_->play = false;
    engine_->pause();
    isPlaying.set(false);
}

void Player::seek(double seconds) {
    time.set(seconds);
    if (pending_) {
        pending_->position = seconds;
    } else {
        awaitSeek(Seeking{seconds, farReportsAtMost});
        engine_->seek(++generation_, seconds);
    }
}

void Player::stop() {
    pause();
    loaded_ = ++generation_;
    pending_.reset();
    awaitSeek(std::nullopt);
    engine_->clear();
    url.set(std::nullopt);
    time.set(0);
    duration.set(0);
    failed.set(false);
}

void Player::setRate(double value) {
    rate.set(value);
    engine_->setRate(value);
}

void Player::attachVideo(MediaEngine::Frames frames) { engine_->setVideoFrames(std::move(frames)); }

void Player::statusChanged(std::int64_t request, MediaEngine::Status status) {
    if (request < loaded_) return;
    if (status == MediaEngine::Status::failed) {
        pending_.reset();
        fail();
        return;
    }
    if (!pending_) return;
    const Pending ready = *std::exchange(pending_, std::nullopt);
    if (ready.position > 0) seek(ready.position);
    // A load that failed meanwhile has no play left to start (fail()).
    if (ready.play) engine_->play();
}

void Player::durationRead(std::int64_t request, std::optional<double> seconds) {
    if (request < loaded_) return;
    if (seconds) {
        duration.set(*seconds);
    } else {
        fail();
    }
}

void Player::timeReported(std::int64_t request, double seconds) {
    // While a request waits, the position shown is the one asked for.
    if (request != generation_ || pending_) return;
    droppedLast_ = fromBeforeSeek(seconds);
    if (!droppedLast_) time.set(seconds);
}

void Player::ended(std::int64_t request) {
    if (request != generation_ || droppedLast_) return;
    isPlaying.set(false);
}

void Player::awaitSeek(std::optional<Seeking> seeking) {
    seeking_ = seeking;
    droppedLast_ = false;
}

bool Player::fromBeforeSeek(double seconds) {
    if (!seeking_) return false;
    const bool near = seconds >= seeking_->to - seekSlack && seconds <= seeking_->to + seekReach;
    if (near || --seeking_->farLeft < 0) {
        seeking_.reset();
        return false;
    }
    return true;
}

void Player::fail() {
    failed.set(true);
    if (pending_) pending_->play = false;
    engine_->pause();
    isPlaying.set(false);
}

}  // namespace ruvel
