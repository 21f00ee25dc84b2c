/*
 * Completes a copy of the request's headers with a Content-Type suited to the body and a
 * User-Agent, leaving the request itself unchanged.
 */
#include "HTTP/OutgoingHeaders.h"

#include <type_traits>

namespace ruvel {

HTTPHeaders outgoingHeaders(const HTTPRequest& request) {
    HTTPHeaders headers = request.headers;
    auto setDefault = [&headers](const char* name, std::string value) {
        // A header the caller has set wins, even with an empty value.
        if (!headers.contains(name)) headers.set(name, std::move(value));
    };
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, HTTPBody::Data> || std::is_same_v<Body, HTTPBody::File>) {
                if (body.contentType) setDefault("Content-Type", *body.contentType);
            } else if constexpr (std::is_same_v<Body, HTTPBody::Form>) {
                setDefault("Content-Type", "application/x-www-form-urlencoded");
            } else if constexpr (std::is_same_v<Body, HTTPBody::Multipart>) {
                // Replaces even a caller's own value, since the receiver can split the body only
                // by the boundary named here.
                headers.set("Content-Type", body.form.contentType());
            }
        },
        request.body.value);
    setDefault("User-Agent", std::string(HTTP::userAgent));
    return headers;
}

}  // namespace ruvel
