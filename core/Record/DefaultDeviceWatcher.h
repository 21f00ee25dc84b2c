#pragma once
// Tells the recorder that the capture should be made anew: the default
// microphone or the default output changed, the running capture lost a
// stream, or the watch lost the sound server. `changes` keeps only the
// newest unread change, so any number between two reads arrive as one. After
// stop() returns nothing more arrives and `changes` is finished.

#include "Base/Channel.h"

namespace ruvel {

struct DeviceChange {
    bool operator==(const DeviceChange&) const = default;
};

class DefaultDeviceWatcher {
public:
    virtual ~DefaultDeviceWatcher() = default;
    DefaultDeviceWatcher(const DefaultDeviceWatcher&) = delete;
    DefaultDeviceWatcher& operator=(const DefaultDeviceWatcher&) = delete;

    Channel<DeviceChange>& changes() { return changes_; }

    virtual void stop() noexcept = 0;

protected:
    DefaultDeviceWatcher() : changes_(1) {}
    void changed() { changes_.send({}); }
    // Every later change is ignored.
    void finish() { changes_.finish(); }

private:
    Channel<DeviceChange> changes_;
};

}  // namespace ruvel
