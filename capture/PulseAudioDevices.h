#pragma once
// The recorder's audio on Linux, through the sound server's native protocol
// (PulseAudio, or PipeWire's server for it). Every capture, watcher and
// permission reading is a client of its own. A client leaves nothing behind
// when its process dies, so there are never leftovers to remove.

#include <memory>
#include <string>

#include "Record/AudioDevices.h"
#include "capture/StreamAlarm.h"

namespace ruvel {

class PulseAudioDevices final : public AudioDevices {
public:
    // `server`: the server's address, as PULSE_SERVER takes it; libpulse's own choice when empty.
    explicit PulseAudioDevices(std::string server = {}) : server_(std::move(server)) {}

    std::unique_ptr<AudioCapture> makeCapture() override;
    int removeLeftovers() override { return 0; }
    std::unique_ptr<DefaultDeviceWatcher> makeWatcher() override;
    // Connects within 500 ms: a server that refuses access gives denied, a
    // default source that is a real microphone allowed, anything else
    // notDetermined.
    PermissionState microphonePermission() override;

private:
    std::string server_;
    std::shared_ptr<StreamAlarm> alarm_ = std::make_shared<StreamAlarm>();
};

}  // namespace ruvel
