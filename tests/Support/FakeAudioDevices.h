#pragma once
// A scripted stand-in for the computer's audio, for the recorder's logic:
// captures whose cycles the test sends by hand, watchers it makes report a
// change, a microphone permission, a count of leftovers and a failure for
// the next capture. Making a capture returns once the test lets makes go.
// Stopping a capture finishes its channel, as the real one does, once the
// test lets stops go; a stopped watcher reports nothing more.
// The devices outlive what they made.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Record/AudioDevices.h"
#include "Record/CaptureError.h"

namespace ruvel::test {

class FakeAudioDevices : public AudioDevices {
public:
    // A capture as the test sees it: where to send its cycles, whether it
    // was stopped, and on the host clock when its making began and when its
    // stop was asked (0 until then), as a real capture's sound runs between them.
    struct Made {
        std::shared_ptr<Channel<CapturedAudio>> chunks;
        std::shared_ptr<std::atomic<bool>> stopped;
        std::uint64_t madeAt = 0;
        std::shared_ptr<std::atomic<std::uint64_t>> stopAskedAt;
    };

    std::unique_ptr<AudioCapture> makeCapture() override;
    int removeLeftovers() override { return leftovers; }
    std::unique_ptr<DefaultDeviceWatcher> makeWatcher() override;
    PermissionState microphonePermission() override { return microphone; }

    // Every running watcher reports a change.
    void changeDefaults();
    // Until released, a capture's stop waits (10 s at most), as a real one
    // waits for a microphone's last delivery.
    void holdStops();
    void releaseStops();
    // Until released, making a capture waits (10 s at most), as on a slow
    // sound server; how many makes wait now.
    void holdMakes();
    void releaseMakes();
    int heldMakes() const { return heldMakes_; }
    // The captures made so far, in order.
    std::vector<Made> captures();
    // How many watchers run: the recorder makes its own on a worker once its recording is active.
    std::size_t watching();

    double sampleRate = 48000;
    int microphoneBuffers = 1;
    PermissionState microphone = PermissionState::allowed;
    int leftovers = 0;
    // Thrown by the next makeCapture(), once.
    std::optional<CaptureError> failNextCapture;

private:
    class Capture;
    class Watcher;
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };

    std::mutex mutex_;
    std::vector<Made> captures_;
    std::vector<Watcher*> watchers_;
    std::shared_ptr<Gate> stops_ = std::make_shared<Gate>();
    Gate makes_;
    std::atomic<int> heldMakes_ = 0;
};

}  // namespace ruvel::test
