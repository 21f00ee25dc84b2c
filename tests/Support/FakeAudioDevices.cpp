#include "Support/FakeAudioDevices.h"

#include <algorithm>

namespace ruvel::test {

class FakeAudioDevices::Capture : public AudioCapture {
public:
    Capture(double sampleRate, int microphoneBuffers, std::shared_ptr<std::atomic<bool>> stopped)
        : AudioCapture(sampleRate, microphoneBuffers), stopped_(std::move(stopped)) {}
    ~Capture() override { stop(); }

    void stop() noexcept override {
        *stopped_ = true;
        chunks()->finish();
    }

private:
    std::shared_ptr<std::atomic<bool>> stopped_;
};

class FakeAudioDevices::Watcher : public DefaultDeviceWatcher {
public:
    explicit Watcher(FakeAudioDevices& devices) : devices_(devices) {}
    ~Watcher() override { stop(); }

    void change() { changed(); }
    void stop() noexcept override {
        std::lock_guard lock(devices_.mutex_);
        std::erase(devices_.watchers_, this);
        finish();
    }

private:
    FakeAudioDevices& devices_;
};

std::unique_ptr<AudioCapture> FakeAudioDevices::makeCapture() {
    std::lock_guard lock(mutex_);
    if (auto error = std::exchange(failNextCapture, std::nullopt)) throw *error;
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto capture = std::make_unique<Capture>(sampleRate, microphoneBuffers, stopped);
    captures_.push_back({capture->chunks(), stopped});
    return capture;
}

std::unique_ptr<DefaultDeviceWatcher> FakeAudioDevices::makeWatcher() {
    auto watcher = std::make_unique<Watcher>(*this);
    std::lock_guard lock(mutex_);
    watchers_.push_back(watcher.get());
    return watcher;
}

void FakeAudioDevices::changeDefaults() {
    std::lock_guard lock(mutex_);
    for (Watcher* watcher : watchers_) watcher->change();
}

std::vector<FakeAudioDevices::Made> FakeAudioDevices::captures() {
    std::lock_guard lock(mutex_);
    return captures_;
}

}  // namespace ruvel::test
