#include "capture/PulseDeviceWatcher.h"

#include "Base/Error.h"

namespace ruvel {

PulseDeviceWatcher::PulseDeviceWatcher(const std::string& server, std::shared_ptr<StreamAlarm> alarm)
    : client_(server, [this] { lose(); }), alarm_(std::move(alarm)), listener_(alarm_->add([this] { changed(); })) {
    const auto deadline = std::chrono::steady_clock::now() + PulseClient::startLimit;
    PulseClient::Lock lock(client_);
    try {
        client_.connected(deadline);
        pa_context_set_subscribe_callback(client_.context(), onEvent, this);
        // Subscribed first, so that a change while the names are read still comes.
        client_.complete(pa_context_subscribe(client_.context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr),
                         "pa_context_subscribe", deadline);
        names_ = client_.defaults(deadline);
    } catch (const Error&) {
        lose();
    }
}

void PulseDeviceWatcher::lose() {
    if (lost_) return;
    lost_ = true;
    changed();
}

void PulseDeviceWatcher::onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    const auto answer = [](pa_context*, const pa_server_info* info, void* data) {
        if (!info) return;
        auto& watcher = *static_cast<PulseDeviceWatcher*>(data);
        PulseClient::Defaults names = PulseClient::Defaults::of(*info);
        if (names == watcher.names_) return;
        watcher.names_ = std::move(names);
        watcher.changed();
    };
    if (pa_operation* operation = pa_context_get_server_info(context, answer, self)) pa_operation_unref(operation);
}

void PulseDeviceWatcher::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    alarm_->remove(listener_);
    finish();
    client_.close();
}

}  // namespace ruvel
