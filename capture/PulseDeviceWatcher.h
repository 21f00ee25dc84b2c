#pragma once
// Watches the sound server's default source and sink on a connection of its
// own: a change comes when either name really changed, when a running
// capture's stream failed (through the alarm), and once when the connection
// fails or ends. A server that answers late, as a loaded machine's may, is
// watched from when it answers: the names it then tells are those a change
// is measured against. Nothing comes after stop().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Record/DefaultDeviceWatcher.h"
#include "capture/PulseClient.h"
#include "capture/StreamAlarm.h"

namespace ruvel {

class PulseDeviceWatcher final : public DefaultDeviceWatcher {
public:
    // Returns once the server told the names, the connection failed, or
    // within 2 s, so that a change made after it returns is told by a server
    // that answers in time.
    PulseDeviceWatcher(const std::string& server, std::shared_ptr<StreamAlarm> alarm);
    ~PulseDeviceWatcher() override { stop(); }

    void stop() noexcept override;

private:
    void watch();
    void lose();
    static void readNames(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    // Under the client's lock; made before the client's thread starts.
    std::optional<PulseClient::Defaults> names_;  // none until the server told them
    bool lost_ = false;

    PulseClient client_;
    std::shared_ptr<StreamAlarm> alarm_;
    std::uint64_t listener_;
    bool stopped_ = false;
};

}  // namespace ruvel
