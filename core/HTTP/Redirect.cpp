#include "HTTP/Redirect.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <memory>

namespace ruvel {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

std::optional<Origin> originOf(const std::string& text) {
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    Origin origin{part(url.get(), CURLUPART_SCHEME, 0), part(url.get(), CURLUPART_HOST, 0),
                  part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    for (char& c : origin.host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (origin.host.size() > 2 && origin.host.front() == '[') origin.host = origin.host.substr(1, origin.host.size() - 2);
    return origin;
}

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
    auto from = originOf(current.url);
    auto to = originOf(location);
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
