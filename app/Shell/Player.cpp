#include "Shell/Player.h"

#include <utility>

namespace ruvel {

Player::Player(std::unique_ptr<MediaEngine> engine) : engine_(std::move(engine)) {
    // The engine belongs to the player, so its events never outlive it.
    engine_->listen({
        .status = [this](std::int64_t request, MediaEngine::Status status) { statusChanged(request, status); },
        .duration = [this](std::int64_t request, std::optional<double> seconds) { durationRead(request, seconds); },
        .time = [this](std::int64_t request, double seconds) { timeReported(request, seconds); },
        .ended = [this](std::int64_t request) { ended(request); },
        .sought = [this](std::int64_t request) { sought(request); },
    });
}

void Player::load(const Playback::Media& media, double at, bool play) {
    pause();
    media_ = media;
    url.set(media.url);
    failed.set(false);
    soundOutputGone.set(false);
    duration.set(0);
    time.set(at);
    isPlaying.set(play);
    open(*Playback::fileAt(media, at), at, play);
}

void Player::open(const std::filesystem::path& file, double at, bool play) {
    const std::int64_t load = loaded_ = ++generation_;
    seeking_ = false;
    opened_ = file;
    pending_ = Pending{at, play};
    engine_->load(load, file);
}

void Player::play() {
    if (!url.get() || failed.get()) return;
    isPlaying.set(true);
    // From the sound's end back to the start may load the video again.
    if (!pending_ && duration.get() > 0 && time.get() >= duration.get()) seek(0);
    if (pending_) {
        pending_->play = true;
        return;
    }
    engine_->play();
}

void Player::pause() {
    if (pending_) pending_->play = false;
    engine_->pause();
    isPlaying.set(false);
}

void Player::seek(double seconds) {
    time.set(seconds);
    if (const auto file = Playback::fileAt(media_, seconds); file != opened_) {
        // Across the video's end: the other file, in the same play state.
        engine_->pause();
        open(*file, seconds, isPlaying.get());
    } else if (pending_) {
        pending_->position = seconds;
    } else {
        seeking_ = true;
        engine_->seek(++generation_, seconds);
    }
}

void Player::stop() {
    pause();
    loaded_ = ++generation_;
    pending_.reset();
    seeking_ = false;
    media_ = {};
    opened_.reset();
    engine_->clear();
    url.set(std::nullopt);
    time.set(0);
    duration.set(0);
    failed.set(false);
    soundOutputGone.set(false);
}

void Player::setRate(double value) {
    rate.set(value);
    engine_->setRate(value);
}

void Player::attachVideo(MediaEngine::Frames frames) { engine_->setVideoFrames(std::move(frames)); }

void Player::statusChanged(std::int64_t request, MediaEngine::Status status) {
    if (request < loaded_) return;
    if (status != MediaEngine::Status::ready) {
        pending_.reset();
        // Before the failure, so that the views never blame the file for it.
        if (status == MediaEngine::Status::noSoundOutput) soundOutputGone.set(true);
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
        duration.set(Playback::length(media_, *seconds));
    } else {
        fail();
    }
}

void Player::timeReported(std::int64_t request, double seconds) {
    // While a request waits, the position shown is the one asked for.
    if (request != generation_ || pending_ || seeking_) return;
    time.set(seconds);
}

void Player::ended(std::int64_t request) {
    if (request != generation_ || seeking_) return;
    // The video ended short of its sound: that goes on from the audio file.
    if (const std::optional<double> at = opened_ ? Playback::goesOn(media_, *opened_, time.get()) : std::nullopt) {
        time.set(*at);
        open(*Playback::fileAt(media_, *at), *at, isPlaying.get());
        return;
    }
    isPlaying.set(false);
}

void Player::sought(std::int64_t request) {
    if (request == generation_) seeking_ = false;
}

void Player::fail() {
    failed.set(true);
    if (pending_) pending_->play = false;
    engine_->pause();
    isPlaying.set(false);
}

}  // namespace ruvel
