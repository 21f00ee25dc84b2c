#pragma once
// The origin of a URL (scheme, host, port) as libcurl's URL parser reads it:
// scheme and host in lower case, IPv6 hosts without brackets, the scheme's
// default port filled in. Absent for a text that is no absolute URL.

#include <optional>
#include <string>

namespace ruvel {

struct URLOrigin {
    std::string scheme;
    std::string host;
    std::string port;

    static std::optional<URLOrigin> of(const std::string& url);

    bool operator==(const URLOrigin&) const = default;
};

}  // namespace ruvel
