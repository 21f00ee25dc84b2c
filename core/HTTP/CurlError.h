#pragma once
// How libcurl's result codes read as transport errors: each code that stands
// for a row of the URL loading system's table takes that row's kind and code;
// every other code is `other` with curl's own number. Pure.

#include "HTTP/TransportError.h"

namespace ruvel {

// `code` is a CURLcode.
TransportError transportErrorForCurl(int code);

}  // namespace ruvel
