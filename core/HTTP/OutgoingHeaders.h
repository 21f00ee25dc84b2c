#pragma once
// The header lines a request goes out with: its own, in order, plus
// "User-Agent: ruvel/<version>" when it sets none, and the Content-Type its body
// kind calls for. Pure; cannot fail.

#include "HTTP/HTTPHeaders.h"
#include "HTTP/HTTPRequest.h"

namespace ruvel {

// Bytes and files: the given content type unless the request sets one; forms:
// "application/x-www-form-urlencoded" unless the request sets one; multipart:
// always the form's own type, replacing the request's.
HTTPHeaders outgoingHeaders(const HTTPRequest& request);

}  // namespace ruvel
