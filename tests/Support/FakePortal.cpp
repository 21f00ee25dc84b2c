#include "Support/FakePortal.h"

#include <unistd.h>

#include <functional>

#include "Support/BusOptions.h"

namespace ruvel::test {

namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* sessionPrefix = "/org/freedesktop/portal/desktop/session";
constexpr const char* requestPrefix = "/org/freedesktop/portal/desktop/request";

// The caller's unique name as the portal writes it in object paths.
std::string senderPart(sd_bus_message* message) {
    const char* sender = sd_bus_message_get_sender(message);
    std::string part = sender && sender[0] == ':' ? sender + 1 : "";
    for (char& c : part) {
        if (c == '.') c = '_';
    }
    return part;
}

}  // namespace

struct FakePortal::State {
    explicit State(FakePortal::Script answers) : script(std::move(answers)) {}

    const FakePortal::Script script;
    sd_bus* bus = nullptr;

    mutable std::mutex mutex;
    FakePortal::Calls calls;
    std::set<std::string> sessions;  // open session paths

    void record(const std::string& method) {
        std::lock_guard lock(mutex);
        calls.methods.push_back(method);
    }

    // Replies with the request's path, then answers on it.
    int respond(sd_bus_message* call, const std::string& token, std::uint32_t response,
                const std::function<void(sd_bus_message*)>& results) {
        const std::string path = std::string(requestPrefix) + "/" + senderPart(call) + "/" + token;
        sd_bus_reply_method_return(call, "o", path.c_str());
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
        sd_bus_message_append(signal, "u", response);
        sd_bus_message_open_container(signal, 'a', "{sv}");
        results(signal);
        sd_bus_message_close_container(signal);
        sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
        return 1;
    }

    static int createSession(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        self->record("CreateSession");
        BusOptions options = readBusOptions(call);
        const std::string session =
            std::string(sessionPrefix) + "/" + senderPart(call) + "/" + options.strings["session_handle_token"];
        {
            std::lock_guard lock(self->mutex);
            self->sessions.insert(session);
        }
        return self->respond(call, options.strings["handle_token"], 0, [&](sd_bus_message* results) {
            sd_bus_message_append(results, "{sv}", "session_handle", "s", session.c_str());
        });
    }

    static int selectSources(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        self->record("SelectSources");
        const char* session = nullptr;
        sd_bus_message_read(call, "o", &session);
        BusOptions options = readBusOptions(call);
        {
            std::lock_guard lock(self->mutex);
            if (options.numbers.count("types")) self->calls.types = options.numbers["types"];
            if (options.flags.count("multiple")) self->calls.multiple = options.flags["multiple"];
            if (options.numbers.count("cursor_mode")) self->calls.cursorMode = options.numbers["cursor_mode"];
        }
        return self->respond(call, options.strings["handle_token"], 0, [](sd_bus_message*) {});
    }

    static int start(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        self->record("Start");
        const char* session = nullptr;
        const char* parent = nullptr;
        sd_bus_message_read(call, "os", &session, &parent);
        BusOptions options = readBusOptions(call);
        {
            std::lock_guard lock(self->mutex);
            self->calls.parentWindow = parent ? parent : "";
        }
        const Script& script = self->script;
        return self->respond(call, options.strings["handle_token"], script.startResponse, [&](sd_bus_message* results) {
            if (script.startResponse != 0) return;
            sd_bus_message_open_container(results, 'e', "sv");
            sd_bus_message_append(results, "s", "streams");
            sd_bus_message_open_container(results, 'v', "a(ua{sv})");
            sd_bus_message_open_container(results, 'a', "(ua{sv})");
            sd_bus_message_open_container(results, 'r', "ua{sv}");
            sd_bus_message_append(results, "u", script.node);
            sd_bus_message_open_container(results, 'a', "{sv}");
            if (script.size) {
                sd_bus_message_append(results, "{sv}", "size", "(ii)", script.size->first, script.size->second);
            }
            sd_bus_message_append(results, "{sv}", "source_type", "u", std::uint32_t(1));
            sd_bus_message_close_container(results);
            sd_bus_message_close_container(results);
            sd_bus_message_close_container(results);
            sd_bus_message_close_container(results);
            sd_bus_message_close_container(results);
        });
    }

    static int openPipeWireRemote(sd_bus_message* call, void* data, sd_bus_error* error) {
        auto* self = static_cast<State*>(data);
        self->record("OpenPipeWireRemote");
        const int fd = self->script.pipewire ? self->script.pipewire->connect() : -1;
        if (fd < 0) return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "no PipeWire");
        const int replied = sd_bus_reply_method_return(call, "h", fd);  // the message takes a copy
        ::close(fd);
        return replied < 0 ? replied : 1;
    }

    static int cursorModes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                           sd_bus_error*) {
        return sd_bus_message_append(reply, "u", static_cast<State*>(data)->script.cursorModes);
    }

    static int sourceTypes(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
        return sd_bus_message_append(reply, "u", std::uint32_t(3));
    }

    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", std::uint32_t(4));
    }

    static int closeSession(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        self->record("Session.Close");
        {
            std::lock_guard lock(self->mutex);
            self->sessions.erase(sd_bus_message_get_path(call));
        }
        return sd_bus_reply_method_return(call, "");
    }

    static int closeRequest(sd_bus_message* call, void* data, sd_bus_error*) {
        static_cast<State*>(data)->record("Request.Close");
        return sd_bus_reply_method_return(call, "");
    }
};

namespace {

const sd_bus_vtable screenCastTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", FakePortal::State::createSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectSources", "oa{sv}", "o", FakePortal::State::selectSources, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Start", "osa{sv}", "o", FakePortal::State::start, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", FakePortal::State::openPipeWireRemote,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", FakePortal::State::sourceTypes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", FakePortal::State::cursorModes, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("version", "u", FakePortal::State::version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

const sd_bus_vtable sessionTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", FakePortal::State::closeSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Closed", "a{sv}", 0), SD_BUS_VTABLE_END};

const sd_bus_vtable requestTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", FakePortal::State::closeRequest, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Response", "ua{sv}", 0), SD_BUS_VTABLE_END};

}  // namespace

FakePortal::FakePortal(const std::string& address, Script script)
    : state_(std::make_shared<State>(script)), service_(address) {
    if (!service_.failure().empty()) return;
    State& state = *state_;
    state.bus = service_.bus();
    if (sd_bus_add_object_vtable(state.bus, nullptr, portalPath, "org.freedesktop.portal.ScreenCast", screenCastTable,
                                 &state) < 0 ||
        sd_bus_add_fallback_vtable(state.bus, nullptr, sessionPrefix, "org.freedesktop.portal.Session", sessionTable,
                                   nullptr, &state) < 0 ||
        sd_bus_add_fallback_vtable(state.bus, nullptr, requestPrefix, "org.freedesktop.portal.Request", requestTable,
                                   nullptr, &state) < 0 ||
        sd_bus_request_name(state.bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        service_.fail("cannot serve the portal");
        return;
    }
    service_.start();
}

FakePortal::Calls FakePortal::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::size_t FakePortal::openSessions() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions.size();
}

void FakePortal::closeSessions() {
    service_.run([&] {
        std::set<std::string> sessions;
        {
            std::lock_guard lock(state_->mutex);
            sessions.swap(state_->sessions);
        }
        for (const std::string& session : sessions) {
            sd_bus_emit_signal(state_->bus, session.c_str(), "org.freedesktop.portal.Session", "Closed", "a{sv}", 0);
        }
    });
}

}  // namespace ruvel::test
