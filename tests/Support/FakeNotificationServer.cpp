#include "Support/FakeNotificationServer.h"

#include "Support/BusOptions.h"

namespace ruvel::test {

namespace {

constexpr const char* notificationsPath = "/org/freedesktop/Notifications";
constexpr const char* notificationsInterface = "org.freedesktop.Notifications";

std::vector<std::string> readStrings(sd_bus_message* message) {
    std::vector<std::string> strings;
    if (sd_bus_message_enter_container(message, 'a', "s") <= 0) return strings;
    const char* text = nullptr;
    while (sd_bus_message_read(message, "s", &text) > 0) strings.emplace_back(text);
    sd_bus_message_exit_container(message);
    return strings;
}

}  // namespace

struct FakeNotificationServer::State {
    explicit State(Script answers) : script(std::move(answers)) {}

    const Script script;
    mutable std::mutex mutex;
    std::vector<Notification> notifications;
    std::uint32_t lastID = 0;

    static int notify(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        Notification shown;
        const char* appName = nullptr;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        int read = sd_bus_message_read(call, "susss", &appName, &shown.replacesID, &icon, &summary, &body);
        if (read < 0) return read;
        shown.appName = appName;
        shown.icon = icon;
        shown.summary = summary;
        shown.body = body;
        shown.actions = readStrings(call);
        shown.hints = readBusOptions(call).strings;
        sd_bus_message_read(call, "i", &shown.timeout);
        std::lock_guard lock(self->mutex);
        if (self->script.answersNotify) {
            shown.id = shown.replacesID != 0 && shown.replacesID <= self->lastID ? shown.replacesID : ++self->lastID;
        }
        self->notifications.push_back(shown);
        // A server that never answers leaves the caller to its deadline.
        return self->script.answersNotify ? sd_bus_reply_method_return(call, "u", shown.id) : 1;
    }

    static int capabilities(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& capability : self->script.capabilities) {
            sd_bus_message_append(reply, "s", capability.c_str());
        }
        sd_bus_message_close_container(reply);
        const int sent = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return sent < 0 ? sent : 1;
    }

    static int serverInformation(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "ssss", "fake", "ruvel tests", "1", "1.2");
    }

    static int closeNotification(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "");
    }
};

namespace {

const sd_bus_vtable notificationsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", FakeNotificationServer::State::notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", FakeNotificationServer::State::capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", FakeNotificationServer::State::serverInformation,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", FakeNotificationServer::State::closeNotification,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END};

}  // namespace

FakeNotificationServer::FakeNotificationServer(const std::string& address, Script script)
    : state_(std::make_shared<State>(std::move(script))), service_(address) {
    if (!service_.failure().empty()) return;
    if (sd_bus_add_object_vtable(service_.bus(), nullptr, notificationsPath, notificationsInterface, notificationsTable,
                                 state_.get()) < 0 ||
        sd_bus_request_name(service_.bus(), "org.freedesktop.Notifications", 0) < 0) {
        service_.fail("cannot serve org.freedesktop.Notifications");
        return;
    }
    service_.start();
}

std::vector<FakeNotificationServer::Notification> FakeNotificationServer::notifications() const {
    std::lock_guard lock(state_->mutex);
    return state_->notifications;
}

void FakeNotificationServer::invokeAction(std::uint32_t id, const std::string& key) {
    service_.run([&] {
        sd_bus_emit_signal(service_.bus(), notificationsPath, notificationsInterface, "ActionInvoked", "us", id,
                           key.c_str());
    });
}

void FakeNotificationServer::close(std::uint32_t id) {
    service_.run([&] {
        sd_bus_emit_signal(service_.bus(), notificationsPath, notificationsInterface, "NotificationClosed", "uu", id,
                           std::uint32_t(2));
    });
}

}  // namespace ruvel::test
