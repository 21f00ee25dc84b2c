#pragma once
// One HTTP request as a plain value, and the program's User-Agent.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "Base/Version.h"
#include "HTTP/HTTPBody.h"
#include "HTTP/HTTPHeaders.h"

namespace ruvel {

namespace HTTP {
// Sent with every request that does not set its own "User-Agent".
inline constexpr std::string_view userAgent = "ruvel/" RUVEL_VERSION;
}  // namespace HTTP

struct HTTPRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string url;     // the full URL, query included
    HTTPHeaders headers{};
    HTTPBody body{};
    // The longest wait for more data; absent means 60 seconds.
    std::optional<Duration> timeout{};
    // When set, a download follows redirects only to https hosts strictly
    // under this domain (lower case, no leading "."): links that must stay
    // on one storage service keep to it on every hop.
    std::optional<std::string> redirectDomain{};

    bool operator==(const HTTPRequest&) const = default;
};

}  // namespace ruvel
