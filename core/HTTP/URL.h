#pragma once
// Absolute URLs with a host, read by libcurl's URL parser: the one place
// where the program reads, judges and builds URLs (base-URL checks, the
// redirect policy, request URLs), so every check sees the host the transfer
// will reach. A text that is no such URL parses as nothing; nothing here throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HTTP/FormField.h"

namespace ruvel {

// The scheme, host and port of a URL; two URLs of one origin may share credentials.
struct URLOrigin {
    std::string scheme;
    std::string host;
    int port = 0;  // the scheme's default when the URL names none

    bool operator==(const URLOrigin&) const = default;
};

class URL {
public:
    // Only characters a URL may hold (no white space, no byte beyond ASCII,
    // every "%" starting an escape, brackets only around an IPv6 host), then
    // a scheme, "://" and a non-empty host, as libcurl reads them.
    static std::optional<URL> parse(std::string_view text);

    // The URL as libcurl writes it back: scheme in lower case, "/" for an
    // empty path, dot segments resolved. An empty fragment is dropped.
    const std::string& text() const { return text_; }
    // Lower case.
    const std::string& scheme() const { return scheme_; }
    // Lower case; an IPv6 address without its brackets; numeric IPv4 forms
    // ("0x7f.1", "2130706433") in dotted decimal.
    const std::string& host() const { return host_; }
    // As written, when written.
    std::optional<int> port() const { return port_; }
    const std::string& path() const { return path_; }
    // Present, possibly empty, when the text holds a "?".
    const std::optional<std::string>& query() const { return query_; }
    // True when the text holds a "#", even with nothing after it.
    bool hasFragment() const { return hasFragment_; }

    bool isHTTP() const { return scheme_ == "http" || scheme_ == "https"; }
    URLOrigin origin() const { return {scheme_, host_, port_.value_or(defaultPort_)}; }
    // "host" or "host:port" (port only when written), an IPv6 host in brackets.
    std::string hostAndPort() const;

    // The URL with the form-encoded fields after its query ("&" between the
    // two), or as its query when it has none; no fields change nothing.
    URL appendingQuery(const std::vector<FormField>& fields) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;

    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    int defaultPort_ = 0;
    std::string path_;
    std::optional<std::string> query_;
    bool hasFragment_ = false;
};

// The one loopback rule: "localhost" (any case), 127.0.0.0/8 or ::1, the
// host spelled as URL::host() gives it (an IPv6 address without brackets).
bool isLoopbackHost(std::string_view host);

// True when `host` ends in "." followed by `domain`, ignoring case: a host
// strictly under the domain, never the domain itself.
bool isHostUnder(std::string_view host, std::string_view domain);

}  // namespace ruvel
