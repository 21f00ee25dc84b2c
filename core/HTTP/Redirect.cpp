#include "HTTP/Redirect.h"

#include <arpa/inet.h>

#include "HTTP/URLOrigin.h"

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

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::optional<HTTPRequest> redirectedRequest(const HTTPRequest& current, int status, const std::string& location) {
    if (!isRedirectStatus(status)) return std::nullopt;
    auto from = URLOrigin::of(current.url);
    auto to = URLOrigin::of(location);
    if (!from || !to) return std::nullopt;
    bool secure = to->scheme == "https";
    bool staysOnMachine = to->scheme == "http" && isLoopbackHost(from->host) && isLoopbackHost(to->host);
    if (!secure && !staysOnMachine) return std::nullopt;

    HTTPRequest next = current;
    next.url = location;
    if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
        next.method = "GET";
        next.body = HTTPBody::none();
        next.headers.set("Content-Type", std::nullopt);
    }
    if (!(*from == *to)) {
        HTTPHeaders kept;
        for (const auto& field : next.headers) {
            if (keepsAcrossOrigins(field.name)) kept.set(field.name, field.value);
        }
        next.headers = std::move(kept);
    }
    return next;
}

}  // namespace ruvel
