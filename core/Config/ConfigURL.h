#pragma once
// The URL rules of the configuration: the http(s) test of base URLs and the
// bases that may carry secrets. Pure; every URL is read by the one URL parser
// (HTTP/URL.h), so a base judged here is the URL the transport later reaches.

#include <string_view>

// removingTrailingSlashes, which the configuration's bases use, lives beside the request URLs.
#include "HTTP/RequestURL.h"

namespace ruvel {

// No white space; scheme http or https in any case; a non-empty host; no
// query and no fragment. A port and a path are allowed.
bool isHTTPURL(std::string_view text);

// A base that may carry a token or an API key: https, or http to a loopback host.
bool isSecretSafeBase(std::string_view text);

}  // namespace ruvel
