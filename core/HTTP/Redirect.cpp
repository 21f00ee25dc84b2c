/*
 * Turns the request just answered with a redirect into the one for the next hop, or into nothing
 * when a check refuses it. The checks come first; only then is the request copied, stripped of its
 * body where the status calls for it, and of its headers when the origin changes.
 */
#include "HTTP/Redirect.h"

#include "HTTP/URL.h"

namespace ruvel {

namespace {

bool keepsAcrossOrigins(const std::string& name) {
    return headerNameEquals(name, "User-Agent") || headerNameEquals(name, "Accept") ||
           headerNameEquals(name, "Accept-Language");
}

}  // namespace

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<HTTPRequest> redirectedRequest(const HTTPRequest& current, int status, const std::string& location) {
    if (!isRedirectStatus(status)) return std::nullopt;
    auto from = URL::parse(current.url);
    auto to = URL::parse(location);
    if (!from || !to) return std::nullopt;
    bool secure = to->scheme() == "https";
    bool staysOnMachine = to->scheme() == "http" && isLoopbackHost(from->host()) && isLoopbackHost(to->host());
    if (!secure && !staysOnMachine) return std::nullopt;
    // A request with a redirect domain needs https even here, so the loopback exception above
    // cannot satisfy it.
    if (current.redirectDomain && !(secure && isHostUnder(to->host(), *current.redirectDomain))) return std::nullopt;

    HTTPRequest next = current;
    next.url = location;
    if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
        next.method = "GET";
        next.body = HTTPBody::none();
        next.headers.set("Content-Type", std::nullopt);
    }
    // Origins compare scheme, host and effective port, so an explicit 443 on https still counts as
    // the same origin.
    if (from->origin() != to->origin()) {
        HTTPHeaders kept;
        for (const auto& field : next.headers) {
            if (keepsAcrossOrigins(field.name)) kept.set(field.name, field.value);
        }
        next.headers = std::move(kept);
    }
    return next;
}

}  // namespace ruvel
