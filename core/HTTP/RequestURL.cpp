/*
 * Parses the base text with libcurl, admits only http and https, swaps in the encoded query and
 * has libcurl write the whole URL back. Each failing step returns nothing, and the owning wrappers
 * release libcurl's memory on every way out.
 */
#include "HTTP/RequestURL.h"

#include <curl/curl.h>

#include <memory>

namespace ruvel {

namespace {

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Owns a string that curl_url_get allocates, which has to go back through curl_free; a null text
// is fine there.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

void appendEncoded(std::string_view text, std::string& into) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        // A plain char may be negative, and shifting it would index outside `hex`. As unsigned,
        // the byte 0xC3 gives "%C3" and a space gives "%20".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            into.push_back(c);
        } else {
            into.push_back('%');
            into.push_back(hex[byte >> 4]);
            into.push_back(hex[byte & 0xF]);
        }
    }
}

}  // namespace

std::optional<std::string> requestURL(const std::string& baseAndPath, const std::vector<QueryItem>& query) {
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, baseAndPath.c_str(), 0) != CURLUE_OK) return std::nullopt;
    CurlText scheme;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK || !scheme.text) return std::nullopt;
    if (std::string_view(scheme.text) != "http" && std::string_view(scheme.text) != "https") return std::nullopt;
    if (!query.empty()) {
        std::string text;
        for (const auto& item : query) {
            if (!text.empty()) text.push_back('&');
            appendEncoded(item.name, text);
            text.push_back('=');
            appendEncoded(item.value, text);
        }
        // Replaces a query already in the URL. Without the URL-encoding flag libcurl does not
        // encode the "%" signs written above a second time.
        if (curl_url_set(url.get(), CURLUPART_QUERY, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    }
    CurlText full;
    if (curl_url_get(url.get(), CURLUPART_URL, &full.text, 0) != CURLUE_OK || !full.text) return std::nullopt;
    return std::string(full.text);
}

std::string removingTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace ruvel
