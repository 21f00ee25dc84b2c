#pragma once
// Header lines between HTTPHeaders and libcurl: the request's lines as curl's
// list, and the lines of an answer read back into HTTPHeaders.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "HTTP/HTTPHeaders.h"

namespace ruvel {

// The lines to send, plus the ones that stop curl from adding a Content-Type
// or an Expect of its own. A name that is no token, or a value holding a line
// break or NUL, would write header lines of its own: TransportError `other`
// (curl's bad-argument code). The caller frees the list.
curl_slist* curlHeaderList(const HTTPHeaders& headers);

// One "Name: value" line of an answer, line ending and surrounding blanks
// dropped; a repeated name joins its values with ", ". A line that begins
// with a blank continues the value of the line before it, whose name
// `lastName` keeps (empty at the start of an answer). Other lines are ignored.
void addResponseHeaderLine(HTTPHeaders& headers, std::string_view line, std::string& lastName);

}  // namespace ruvel
