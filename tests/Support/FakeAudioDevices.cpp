/*
 * Makes captures and watchers that a test steers from outside. makeCapture() gives the recorder a
 * Capture and keeps a Made that shares its channel, stop flag and stop time, so the test can look
 * at them after the capture is gone. mutex_ guards the lists of captures and watchers, while two
 * gates, each with a mutex of its own, hold back makes and stops without blocking those lists.
 */
#include "Support/FakeAudioDevices.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Record/HostTime.h"

namespace ruvel::test {

class FakeAudioDevices::Capture : public AudioCapture {
public:
    // made.chunks is still null here, as the base class brings the channel; only the shared flag,
    // the shared time and madeAt are taken from it.
    Capture(double sampleRate, int microphoneBuffers, const Made& made, std::shared_ptr<Gate> gate)
        : AudioCapture(sampleRate, microphoneBuffers, made.madeAt),
          stopped_(made.stopped),
          stopAskedAt_(made.stopAskedAt),
          gate_(std::move(gate)) {}
    ~Capture() override { stop(); }

    void stop() noexcept override {
        // Only the first stop does the work, so the destructor's call after an explicit stop
        // changes neither the recorded time nor the channel.
        if (std::exchange(stopping_, true)) return;
        *stopAskedAt_ = std::uint64_t(hostNanos());
        {
            std::unique_lock lock(gate_->mutex);
            // The time of asking is stored before this wait, so a held stop shows stopAskedAt set
            // while stopped is still false.
            gate_->released.wait_for(lock, std::chrono::seconds(10), [&] { return !gate_->held; });
        }
        *stopped_ = true;
        chunks()->finish();
    }

private:
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::shared_ptr<std::atomic<std::uint64_t>> stopAskedAt_;
    std::shared_ptr<Gate> gate_;
    bool stopping_ = false;
};

class FakeAudioDevices::Watcher : public DefaultDeviceWatcher {
public:
    explicit Watcher(FakeAudioDevices& devices) : devices_(devices) {}
    ~Watcher() override { stop(); }

    void change() { changed(); }
    void stop() noexcept override {
        // changeDefaults() reports under the same mutex, so a watcher cannot leave the list, or be
        // destroyed, in the middle of a report.
        std::lock_guard lock(devices_.mutex_);
        std::erase(devices_.watchers_, this);
        finish();
    }

private:
    FakeAudioDevices& devices_;
};

std::unique_ptr<AudioCapture> FakeAudioDevices::makeCapture() {
    // A real capture's sound begins as its making does.
    const auto madeAt = std::uint64_t(hostNanos());
    {
        // The wait uses the gate's mutex and not mutex_, so captures() and watching() still answer
        // while a make is held.
        std::unique_lock gate(makes_.mutex);
        ++heldMakes_;
        makes_.released.wait_for(gate, std::chrono::seconds(10), [&] { return !makes_.held; });
        --heldMakes_;
    }
    std::lock_guard lock(mutex_);
    // Taken after the gate, so a failure set while the make is held still strikes it; the exchange
    // clears it for the next make, and a failed make leaves no entry in captures_.
    if (auto error = std::exchange(failNextCapture, std::nullopt)) throw *error;
    Made made{nullptr, std::make_shared<std::atomic<bool>>(false), madeAt,
              std::make_shared<std::atomic<std::uint64_t>>(0)};
    auto capture = std::make_unique<Capture>(sampleRate, microphoneBuffers, made, stops_);
    made.chunks = capture->chunks();
    captures_.push_back(std::move(made));
    return capture;
}

std::unique_ptr<DefaultDeviceWatcher> FakeAudioDevices::makeWatcher() {
    auto watcher = std::make_unique<Watcher>(*this);
    std::lock_guard lock(mutex_);
    watchers_.push_back(watcher.get());
    return watcher;
}

std::size_t FakeAudioDevices::watching() {
    std::lock_guard lock(mutex_);
    return watchers_.size();
}

void FakeAudioDevices::changeDefaults() {
    std::lock_guard lock(mutex_);
    // A watcher's change handler must not stop a watcher on this thread: stop() takes mutex_,
    // which is already held here and is not recursive.
    for (Watcher* watcher : watchers_) watcher->change();
}

void FakeAudioDevices::holdStops() {
    std::lock_guard lock(stops_->mutex);
    stops_->held = true;
}

void FakeAudioDevices::releaseStops() {
    {
        std::lock_guard lock(stops_->mutex);
        stops_->held = false;
    }
    stops_->released.notify_all();
}

void FakeAudioDevices::holdMakes() {
    std::lock_guard lock(makes_.mutex);
    makes_.held = true;
}

void FakeAudioDevices::releaseMakes() {
    {
        std::lock_guard lock(makes_.mutex);
        makes_.held = false;
    }
    makes_.released.notify_all();
}

std::vector<FakeAudioDevices::Made> FakeAudioDevices::captures() {
    std::lock_guard lock(mutex_);
    return captures_;
}

}  // namespace ruvel::test
