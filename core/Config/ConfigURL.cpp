#include "Config/ConfigURL.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Base/Text.h"

namespace ruvel {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or a complete percent escape.
bool isEncoded(std::string_view text, const char* extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) && (c == '\0' || std::strchr(extra, c) == nullptr)) {
            return false;
        }
    }
    return true;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool parseAuthority(std::string_view authority, URLParts& parts) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!isEncoded(authority.substr(0, at), ":")) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        if (!isEncoded(host.substr(1, host.size() - 2), ":")) return false;
        rest = authority.substr(close + 1);
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (!isEncoded(host, "")) return false;
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return false;
        rest.remove_prefix(1);
        if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), isDigit)) return false;
        if (!rest.empty()) parts.port = std::stoi(std::string(rest));
    }
    parts.host = std::string(host);
    return true;
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
    URLParts parts;
    std::string_view rest = text;

    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && isAlpha(rest.front())) {
        std::string_view scheme = rest.substr(0, colon);
        bool valid = std::all_of(scheme.begin(), scheme.end(),
                                 [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
        if (valid) {
            parts.scheme = std::string(scheme);
            rest.remove_prefix(colon + 1);
        }
    }
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        if (!isEncoded(*parts.fragment, ":@/?")) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        if (!isEncoded(*parts.query, ":@/?")) return std::nullopt;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), parts)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!isEncoded(rest, ":@/")) return std::nullopt;
    parts.path = std::string(rest);
    return parts;
}

bool isHTTPURL(std::string_view text) {
    for (char32_t scalar : scalars(text)) {
        if (isWhiteSpace(scalar)) return false;
    }
    auto parts = parseURL(text);
    if (!parts) return false;
    std::string scheme = lowercased(parts->scheme);
    return (scheme == "http" || scheme == "https") && parts->host && !parts->host->empty() && !parts->query &&
           !parts->fragment;
}

bool isLoopbackHost(std::string_view host) {
    std::string lower = lowercased(host);
    if (lower == "localhost") return true;
    if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']') {
        in6_addr address{};
        return ::inet_pton(AF_INET6, lower.substr(1, lower.size() - 2).c_str(), &address) == 1 &&
               std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    in_addr address{};
    return ::inet_pton(AF_INET, lower.c_str(), &address) == 1 &&
           (reinterpret_cast<const unsigned char*>(&address.s_addr)[0] == 127);
}

bool isSecretSafeBase(std::string_view text) {
    if (!isHTTPURL(text)) return false;
    auto parts = parseURL(text);
    return lowercased(parts->scheme) == "https" || isLoopbackHost(*parts->host);
}

std::string removingTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace ruvel
