#include "capture/PulseDeviceWatcher.h"

namespace ruvel {

PulseDeviceWatcher::PulseDeviceWatcher(const std::string& server, std::shared_ptr<StreamAlarm> alarm)
    : client_(server, [this] { watch(); }, [this] { lose(); }),
      alarm_(std::move(alarm)),
      listener_(alarm_->add([this] { changed(); })) {
    const auto deadline = std::chrono::steady_clock::now() + PulseClient::startLimit;
    PulseClient::Lock lock(client_);
    const auto refused = [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(client_.context())); };
    client_.waitUntil(deadline, [&] { return names_ || refused(); });
    // A connection refused at once never told its state.
    if (refused()) lose();
}

// On the client's thread, once the connection is ready.
void PulseDeviceWatcher::watch() {
    pa_context* context = client_.context();
    pa_context_set_subscribe_callback(context, onEvent, this);
    // Subscribed first, so that a change while the names are read still comes.
    // A request the context cannot send is a connection that fails, which lose() tells.
    if (pa_operation* operation = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(operation);
    readNames(context, this);
}

void PulseDeviceWatcher::lose() {
    if (lost_) return;
    lost_ = true;
    changed();
}

// The server answers in the order asked: the first answer holds the names
// the watch starts from, each later one those after an event.
void PulseDeviceWatcher::readNames(pa_context* context, void* self) {
    const auto answer = [](pa_context*, const pa_server_info* info, void* data) {
        if (!info) return;
        auto& watcher = *static_cast<PulseDeviceWatcher*>(data);
        PulseClient::Defaults names = PulseClient::Defaults::of(*info);
        const bool change = watcher.names_ && names != *watcher.names_;
        watcher.names_ = std::move(names);
        if (change) watcher.changed();
        watcher.client_.wake();
    };
    if (pa_operation* operation = pa_context_get_server_info(context, answer, self)) pa_operation_unref(operation);
}

void PulseDeviceWatcher::onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    readNames(context, self);
}

// Ending the connection cancels the answers still on their way: no callback
// runs after it.
void PulseDeviceWatcher::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    alarm_->remove(listener_);
    finish();
    client_.close();
}

}  // namespace ruvel
