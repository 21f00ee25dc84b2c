/*
 * Judges base URLs by parsing them and testing the parts, so text that does not parse is refused.
 */
#include "Config/ConfigURL.h"

#include "HTTP/URL.h"

namespace ruvel {

namespace {

std::optional<URL> httpURL(std::string_view text) {
    auto url = URL::parse(text);
    if (!url || !url->isHTTP() || url->query() || url->hasFragment()) return std::nullopt;
    return url;
}

}  // namespace

bool isHTTPURL(std::string_view text) { return httpURL(text).has_value(); }

bool isSecretSafeBase(std::string_view text) {
    auto url = httpURL(text);
    // Only http and https get this far, so the loopback test decides for http alone.
    return url && (url->scheme() == "https" || isLoopbackHost(url->host()));
}

}  // namespace ruvel
