/*
 * Opens a connection to an X server and answers questions about it: extensions, atoms and window
 * properties. Each query sends its request and waits for the reply, so it costs a round trip
 * unless xcb has the answer cached. A failed query gives false, no atom or no value rather than an
 * exception; only connecting throws.
 */
#include "capture/XcbConnection.h"

#include <cstring>

#include "Record/ScreenCaptureError.h"

namespace ruvel {

namespace {

constexpr std::uint32_t maximumPropertyWords = 65'536;  // 256 KiB of 32-bit items

}  // namespace

XcbConnection::XcbConnection(const std::string& display)
    : connection_(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr)) {
    // xcb_connect returns an object even on failure, which must be released here because the
    // destructor does not run after a throw.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw ScreenCaptureError(ScreenCaptureError::failed, "no X server answers at \"" + display + "\"");
    }
    // Points into the setup data that the connection owns, so it is valid until the disconnect.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

bool XcbConnection::hasExtension(xcb_extension_t* extension) const {
    // xcb caches this reply and keeps owning it, so it is not wrapped in XcbReply.
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection_, extension);
    return reply && reply->present;
}

xcb_atom_t XcbConnection::atom(std::string_view name) const {
    // The 0 has the server create an atom that does not exist yet.
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::string> XcbConnection::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, maximumPropertyWords), nullptr));
    // A missing property is answered with type none, so it fails this comparison.
    if (!reply || reply->type != type || reply->format != 8) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::vector<std::uint32_t>> XcbConnection::property32(xcb_window_t window, xcb_atom_t name,
                                                                    xcb_atom_t type) const {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, maximumPropertyWords), nullptr));
    if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
    // The length is in bytes: 12 bytes give 3 items.
    std::vector<std::uint32_t> items(static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4);
    std::memcpy(items.data(), xcb_get_property_value(reply.get()), items.size() * 4);
    return items;
}

}  // namespace ruvel
