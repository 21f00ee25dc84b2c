#pragma once
// Which redirects a download follows: at most five, to https only (plain
// http only from a loopback host to a loopback host), and a hop to another
// origin carries none of the caller's headers beyond the harmless ones, so
// no credential reaches another host. A request with a redirect domain
// follows only https hops under it. Pure; cannot fail.

#include <optional>
#include <string>

#include "HTTP/HTTPRequest.h"

namespace ruvel {

inline constexpr int maxDownloadRedirects = 5;

bool isRedirectStatus(int status);

// The request for the next hop to `location` (absolute), or absent when the
// hop is refused. 303, and 301 or 302 after a POST, continue as a GET
// without a body.
std::optional<HTTPRequest> redirectedRequest(const HTTPRequest& current, int status, const std::string& location);

}  // namespace ruvel
