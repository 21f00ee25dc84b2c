#pragma once
// The recorder's seam to the computer's audio. The Linux backend (capture/)
// speaks to the sound server; tests script it.

#include <memory>

#include "Record/AudioCapture.h"
#include "Record/CapturePermissions.h"
#include "Record/DefaultDeviceWatcher.h"

namespace ruvel {

class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Starts a capture of the default microphone and the computer's sound;
    // cycles flow when it returns. Fails with CaptureError, or another Error
    // of the backend, and then leaves nothing behind.
    virtual std::unique_ptr<AudioCapture> makeCapture() = 0;
    // Removes what the captures of a crashed run left on the system; how many.
    virtual int removeLeftovers() = 0;
    // Starts watching the default devices; never fails (a watch that cannot
    // begin reports one change).
    virtual std::unique_ptr<DefaultDeviceWatcher> makeWatcher() = 0;
    // What is known of the permission to record the microphone, read afresh:
    // there is no prompt to ask.
    virtual PermissionState microphonePermission() = 0;
};

}  // namespace ruvel
