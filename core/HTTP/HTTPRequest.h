#pragma once
// One HTTP request as a plain value, and the program's User-Agent.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "HTTP/HTTPBody.h"
#include "HTTP/HTTPHeaders.h"

namespace ruvel {

namespace HTTP {
// Sent with every request that does not set its own "User-Agent".
inline constexpr std::string_view userAgent = "ruvel/0.1.1";
}  // namespace HTTP

struct HTTPRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string url;     // the full URL, query included
    HTTPHeaders headers{};
    HTTPBody body{};
    // The longest wait for more data; absent means 60 seconds.
    std::optional<Duration> timeout{};

    bool operator==(const HTTPRequest&) const = default;
};

}  // namespace ruvel
