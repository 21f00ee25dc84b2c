/*
 * Splits a URL with libcurl's parser and normalises the pieces, so that the defaulted == can
 * compare origins as plain strings.
 */
#include "HTTP/URLOrigin.h"

#include <curl/curl.h>

#include <memory>

namespace ruvel {

namespace {

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// curl_url_get allocates the text, so it is copied and then released with curl_free; a part that
// cannot be read becomes an empty string.
std::string part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

void lowerCase(std::string& text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

std::optional<URLOrigin> URLOrigin::of(const std::string& text) {
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    URLOrigin origin{part(url.get(), CURLUPART_SCHEME, 0), part(url.get(), CURLUPART_HOST, 0),
                     part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    lowerCase(origin.scheme);
    lowerCase(origin.host);
    // "[::1]" has size 5, so substr(1, 3) leaves "::1".
    if (origin.host.size() > 2 && origin.host.front() == '[') origin.host = origin.host.substr(1, origin.host.size() - 2);
    return origin;
}

}  // namespace ruvel
