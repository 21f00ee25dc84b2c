#pragma once
// Watches the sound server's default source and sink on a connection of its
// own: a change comes when either name really changed, when a running
// capture's stream failed (through the alarm), and once when the connection
// fails or cannot be made within 2 s. Nothing comes after stop().

#include <cstdint>
#include <memory>
#include <string>

#include "Record/DefaultDeviceWatcher.h"
#include "capture/PulseClient.h"
#include "capture/StreamAlarm.h"

namespace ruvel {

class PulseDeviceWatcher final : public DefaultDeviceWatcher {
public:
    PulseDeviceWatcher(const std::string& server, std::shared_ptr<StreamAlarm> alarm);
    ~PulseDeviceWatcher() override { stop(); }

    void stop() noexcept override;

private:
    void lose();
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    // Under the client's lock; made before the client's thread starts.
    PulseClient::Defaults names_;
    bool lost_ = false;

    PulseClient client_;
    std::shared_ptr<StreamAlarm> alarm_;
    std::uint64_t listener_;
    bool stopped_ = false;
};

}  // namespace ruvel
