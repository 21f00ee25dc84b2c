#pragma once
// How libcurl's result codes read as transport errors: each code that stands
// for a row of the URL loading system's table takes that row's kind and code;
// every other code is `other`, named as curl's own (number and text), never
// as a code of that table. A failed connect is read by the system error
// behind it: no network is no refusal. Pure.

#include "HTTP/TransportError.h"

namespace ruvel {

// `code` is a CURLcode; `systemError` the errno curl saw last (0 if none).
TransportError transportErrorForCurl(int code, int systemError = 0);

}  // namespace ruvel
