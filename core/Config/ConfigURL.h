#pragma once
// The URL rules of the configuration: the parts of an absolute or relative
// URL reference, the http(s) test of base URLs, loopback hosts and trailing
// slashes. Pure; a text that is no URL reference parses as nothing.

#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

struct URLParts {
    std::string scheme;  // as written; empty for a relative reference
    std::optional<std::string> host;  // as written, IPv6 literals with their brackets
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// RFC 3986 syntax, ASCII only: a space, a non-ASCII character or a stray
// delimiter makes the text no URL.
std::optional<URLParts> parseURL(std::string_view text);

// No white space; scheme http or https in any case; a non-empty host; no
// query and no fragment. A port and a path are allowed.
bool isHTTPURL(std::string_view text);

// "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(std::string_view host);

// A base that may carry a token or an API key: https, or http to a loopback host.
bool isSecretSafeBase(std::string_view text);

// Drops every "/" at the end; a text of slashes only becomes empty.
std::string removingTrailingSlashes(std::string_view text);

}  // namespace ruvel
