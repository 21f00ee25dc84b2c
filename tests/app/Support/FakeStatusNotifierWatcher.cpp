/*
 * Plays the tray's watcher on a test's bus and also calls the items that register with it.
 * Registrations arrive as sd-bus callbacks and land in a shared, locked state, which the test
 * reads as a copy. Calls to an item go the other way: the test's thread hands the sending to the
 * bus service, then blocks until the reply callback has read the answer and fulfilled a promise.
 */
#include "Support/FakeStatusNotifierWatcher.h"

#include <functional>
#include <future>
#include <mutex>

namespace ruvel::test {

namespace {

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* itemPath = "/StatusNotifierItem";

// An sd-bus message freed with its scope.
struct BusMessage {
    // Stays null when the message could not be created, which sd_bus_message_unref accepts.
    sd_bus_message* value = nullptr;
    ~BusMessage() { sd_bus_message_unref(value); }
};

}  // namespace

struct FakeStatusNotifierWatcher::State {
    mutable std::mutex mutex;
    std::vector<Item> items;

    // The argument is the item's bus name, or an object path on the caller's connection.
    static int registerItem(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        const char* named = nullptr;
        const int read = sd_bus_message_read(call, "s", &named);
        if (read < 0) return read;
        // The text read belongs to the message, so it is copied before being kept.
        const std::string argument = named;
        // From the caller ":1.42", "/org/example/Item" becomes {":1.42", "/org/example/Item"},
        // while "org.example.Item" becomes {"org.example.Item", "/StatusNotifierItem"}.
        Item item =
            argument.starts_with('/') ? Item{sd_bus_message_get_sender(call), argument} : Item{argument, itemPath};
        {
            // Held only for the insertion, so items() does not wait on the bus traffic below.
            std::lock_guard lock(self->mutex);
            self->items.push_back(item);
        }
        // The signal carries the service alone; an item's own path is seen only through items().
        sd_bus_emit_signal(sd_bus_message_get_bus(call), watcherPath, watcherName, "StatusNotifierItemRegistered", "s",
                           item.service.c_str());
        return sd_bus_reply_method_return(call, "");
    }

    static int registerHost(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

    static int registeredItems(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                               sd_bus_error*) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        sd_bus_message_open_container(reply, 'a', "s");
        for (const Item& item : self->items) sd_bus_message_append(reply, "s", item.service.c_str());
        return sd_bus_message_close_container(reply);
    }

    // Always true, so an item finds a host present without any having registered.
    static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                              sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }

    static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
};

namespace {

// sd-bus keeps a pointer to this table, so it has static lifetime. The zero offsets hand each
// property getter the state pointer unchanged.
const sd_bus_vtable watcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", FakeStatusNotifierWatcher::State::registerItem,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", FakeStatusNotifierWatcher::State::registerHost,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", FakeStatusNotifierWatcher::State::registeredItems, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", FakeStatusNotifierWatcher::State::hostRegistered, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ProtocolVersion", "i", FakeStatusNotifierWatcher::State::protocolVersion, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

}  // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const std::string& address)
    : state_(std::make_shared<State>()), service_(address) {
    if (!service_.failure().empty()) return;
    // The object is in place before the name is taken, so an item that sees the name appear can
    // register at once. The table is given a bare pointer to the state, which must outlive its use
    // by the bus.
    if (sd_bus_add_object_vtable(service_.bus(), nullptr, watcherPath, watcherName, watcherTable, state_.get()) < 0 ||
        sd_bus_request_name(service_.bus(), watcherName, 0) < 0) {
        service_.fail("cannot serve org.kde.StatusNotifierWatcher");
        return;
    }
    service_.start();
}

std::vector<FakeStatusNotifierWatcher::Item> FakeStatusNotifierWatcher::items() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

bool FakeStatusNotifierWatcher::activate(const Item& item, int x, int y) {
    return callItem(
        item, itemInterface, "Activate", [&](sd_bus_message* call) { return sd_bus_message_append(call, "ii", x, y); },
        [](sd_bus_message*) {});
}

// Each image is added as its size, a colon and its raw bytes, with nothing between images: a 22 by
// 22 one starts "22x22:". No images give an empty string; a failed call or an unreadable reply
// gives none.
std::optional<std::string> FakeStatusNotifierWatcher::iconPixmap(const Item& item) {
    std::optional<std::string> images;
    const auto ask = [](sd_bus_message* call) {
        return sd_bus_message_append(call, "ss", itemInterface, "IconPixmap");
    };
    // Writes `images` from the serving thread, by reference; this works because callItem does not
    // return before the reader is done.
    const auto read = [&](sd_bus_message* reply) {
        if (sd_bus_message_enter_container(reply, 'v', "a(iiay)") < 0 ||
            sd_bus_message_enter_container(reply, 'a', "(iiay)") < 0) {
            return;
        }
        std::string joined;
        // Entering gives 0 at the end of the array, which ends the loop.
        while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
            std::int32_t width = 0;
            std::int32_t height = 0;
            const void* bytes = nullptr;
            std::size_t size = 0;
            if (sd_bus_message_read(reply, "ii", &width, &height) < 0 ||
                sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0) {
                return;
            }
            joined += std::to_string(width) + "x" + std::to_string(height) + ":";
            // The explicit size keeps zero bytes, which pixel data may contain.
            joined.append(static_cast<const char*>(bytes), size);
            // Without leaving this structure, the next one could not be entered.
            sd_bus_message_exit_container(reply);
        }
        images = std::move(joined);
    };
    if (!callItem(item, "org.freedesktop.DBus.Properties", "Get", ask, read)) return std::nullopt;
    return images;
}

namespace {

// A call on its way: its answer is read on the serving thread.
struct PendingCall {
    std::function<void(sd_bus_message*)> read;
    std::promise<bool> answered;

    static int done(sd_bus_message* reply, void* data, sd_bus_error*) {
        // Takes back the ownership that callItem released, so the call is freed on return.
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        const bool failed = sd_bus_message_is_method_error(reply, nullptr);
        // The reader runs before the promise is set, since setting it lets callItem return and the
        // locals the reader refers to go away.
        if (!failed) call->read(reply);
        call->answered.set_value(!failed);
        return 0;
    }
};

}  // namespace

// True only when the item replied without an error. It blocks the calling thread, so an item that
// needs that thread to answer cannot do so meanwhile, and calling it from the serving thread would
// wait for itself.
bool FakeStatusNotifierWatcher::callItem(const Item& item, const char* interface, const char* method,
                                         const std::function<int(sd_bus_message*)>& arguments,
                                         const std::function<void(sd_bus_message*)>& read) {
    auto pending = std::make_unique<PendingCall>();
    pending->read = read;
    // Taken before sending, because afterwards the promise belongs to the callback and may already
    // be freed.
    std::future<bool> answered = pending->answered.get_future();
    bool sent = false;
    service_.run([&] {
        BusMessage call;
        if (sd_bus_message_new_method_call(service_.bus(), &call.value, item.service.c_str(), item.path.c_str(),
                                           interface, method) < 0 ||
            arguments(call.value) < 0) {
            return;
        }
        sent = sd_bus_call_async(service_.bus(), nullptr, call.value, PendingCall::done, pending.get(), 0) >= 0;
        // Released only once the call is sent; otherwise no callback will come and the pointer
        // here frees it.
        if (sent) pending.release();
    });
    // The bus answers every call, with an error at its timeout at the latest.
    return sent && answered.get();
}

}  // namespace ruvel::test
