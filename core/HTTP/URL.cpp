/*
 * Parses URLs in two stages: a strict check of the raw text, then libcurl, whose parts are copied
 * into a URL value. Later questions, such as origin, loopback or domain membership, work on those
 * normalized parts rather than on the raw text. Hosts are held in lower case and without brackets,
 * a form the loopback test relies on and hostAndPort() undoes for IPv6.
 */
#include "HTTP/URL.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "Base/Ascii.h"

namespace ruvel {

namespace {

struct HandleDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved characters, sub-delimiters, and the delimiters every part may hold.
bool isPlainURLCharacter(char c) {
    // strchr also finds the terminating zero of its list, so a zero byte is ruled out first. "%",
    // "#" and brackets are absent because hasURLCharactersOnly() judges them by position.
    return isAlpha(c) || isDigit(c) || (c != '\0' && std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr);
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLowered(c);
    return out;
}

// The text holds only characters a URL may hold where they stand: "[" and
// "]" only in the authority, one "#" at most, and "%" only before two hex
// digits. libcurl alone would take spaces of other kinds, bytes beyond ASCII
// and broken escapes.
bool hasURLCharactersOnly(std::string_view text, std::size_t authorityStart, std::size_t authorityEnd) {
    // Only this first "#" is let through; a later one fails the plain-character test. Without any,
    // the position is npos, which no index equals.
    std::size_t hash = text.find('#');
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Refuses an escape cut short by the end of the text, such as "%4", before reading
            // past it.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (c == '[' || c == ']') {
            if (i < authorityStart || i >= authorityEnd) return false;
        } else if (i != hash && !isPlainURLCharacter(c)) {
            return false;
        }
    }
    return true;
}

// Where the authority after "<scheme>://" starts and ends; absent when the
// text does not begin so, or the authority is empty.
std::optional<std::pair<std::size_t, std::size_t>> authorityOf(std::string_view text) {
    std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || !isAlpha(text.front())) return std::nullopt;
    for (char c : text.substr(0, separator)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::size_t start = separator + 3;
    std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    if (end == start) return std::nullopt;
    return std::pair{start, end};
}

// Copies one part out of the handle and frees libcurl's own string. An error and a missing part
// both come back as nothing, so callers choose the fallback.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// At most five digits keeps the sum within 99999, so the int cannot overflow. The upper bound for
// a real port is not tested here.
std::optional<int> portNumber(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    int port = 0;
    for (char c : *text) {
        if (!isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    return port;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    auto authority = authorityOf(text);
    // Runs before libcurl sees the text, because libcurl is more lenient.
    if (!authority || !hasURLCharactersOnly(text, authority->first, authority->second)) return std::nullopt;
    Handle handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URL url;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    auto full = part(handle.get(), CURLUPART_URL);
    if (!scheme || !host || !full) return std::nullopt;
    url.text_ = std::move(*full);
    url.scheme_ = lowercased(*scheme);
    url.host_ = lowercased(*host);
    // inet_pton takes IPv6 addresses without brackets, so they are removed here once for all users
    // of host().
    if (url.host_.size() >= 2 && url.host_.front() == '[' && url.host_.back() == ']') {
        url.host_ = url.host_.substr(1, url.host_.size() - 2);
    }
    if (url.host_.empty()) return std::nullopt;
    url.port_ = portNumber(part(handle.get(), CURLUPART_PORT));
    url.defaultPort_ = portNumber(part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)).value_or(0);
    url.path_ = part(handle.get(), CURLUPART_PATH).value_or("/");
    url.query_ = part(handle.get(), CURLUPART_QUERY);
    // Looked up in the original text, since libcurl's rewritten URL loses an empty fragment.
    url.hasFragment_ = text.find('#') != std::string_view::npos;
    return url;
}

std::string URL::hostAndPort() const {
    // A colon marks IPv6, as the port is kept apart from the host. The brackets keep the address's
    // colons distinct from the one before the port.
    bool ipv6 = host_.find(':') != std::string::npos;
    std::string out;
    if (ipv6) out += '[';
    out += host_;
    if (ipv6) out += ']';
    if (port_) {
        out += ':';
        out += std::to_string(*port_);
    }
    return out;
}

URL URL::appendingQuery(const std::vector<FormField>& fields) const {
    if (fields.empty()) return *this;
    URL url = *this;
    std::string encoded = FormField::urlEncoded(fields);
    // An existing but empty query counts as none here, so the result does not begin with "&".
    url.query_ = query_ && !query_->empty() ? *query_ + "&" + encoded : encoded;
    // The fragment, if any, stays after the new query.
    std::size_t rest = text_.find_first_of("?#");
    std::string base = text_.substr(0, rest);
    std::size_t hash = text_.find('#');
    url.text_ = base + "?" + *url.query_ + (hash == std::string::npos ? "" : text_.substr(hash));
    return url;
}

bool isLoopbackHost(std::string_view host) {
    std::string name = lowercased(host);
    if (name == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isHostUnder(std::string_view host, std::string_view domain) {
    const std::string name = lowercased(host);
    // The leading dot forces a match on a label boundary: for the domain "a.test", "x.a.test"
    // passes while "xa.test" does not. The size test comes first so that the subtraction below
    // cannot wrap around.
    const std::string suffix = "." + lowercased(domain);
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace ruvel
