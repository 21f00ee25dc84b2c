/*
 * Listens on an X connection of its own for the windows directly under the root, and blocks the
 * caller until a wanted event comes or time runs out. The constructor subscribes, so later events
 * queue up even while nobody waits. Both waits draw from that one queue and drop what they pass
 * over: an unmap read while waiting for a popup is not seen again by a later wait.
 */
#include "Support/MappedWindows.h"

#include <poll.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace ruvel::test {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// Replies and events from xcb are allocated with malloc and belong to the caller, hence free and
// not delete.
template <class Reply>
Owned<Reply> owned(Reply* reply) {
    return {reply, &std::free};
}

}  // namespace

MappedWindows::MappedWindows(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect returns an object even on failure, and it must still be disconnected. The
    // destructor does not run when the constructor throws.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("no X server at " + display);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, mask);
    const std::string name = "_NET_WM_PID";
    // Creates the atom if no program has yet. Waiting for this reply also flushes the subscription
    // above to the server.
    auto interned = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (interned) pidAtom_ = interned->atom;
}

MappedWindows::~MappedWindows() { xcb_disconnect(connection_); }

std::optional<xcb_window_t> MappedWindows::waitForPopup(pid_t pid, int width, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (auto event = owned(next(end))) {
        // The top bit only marks events that another client sent, so it is masked off.
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
        const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        if (mapped->override_redirect && matches(mapped->window, pid, width)) return mapped->window;
    }
    return std::nullopt;
}

bool MappedWindows::waitForUnmap(xcb_window_t window, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (auto event = owned(next(end))) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_UNMAP_NOTIFY &&
            reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window == window) {
            return true;
        }
        if (type == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == window) {
            return true;
        }
    }
    return false;
}

xcb_generic_event_t* MappedWindows::next(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // The queue comes before the socket: waiting for a reply may already have read events off
        // it, and poll would then sleep although one is there.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return event;
        if (xcb_connection_has_error(connection_)) return nullptr;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

bool MappedWindows::matches(xcb_window_t window, pid_t pid, int width) {
    auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // No reply means that the window is already gone.
    if (!geometry || geometry->width != width) return false;
    auto property = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    return property && xcb_get_property_value_length(property.get()) == 4 &&
           *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) ==
               static_cast<std::uint32_t>(pid);
}

}  // namespace ruvel::test
