#pragma once
// Header lines between HTTPHeaders and libcurl: the request's lines as curl's
// list, and the lines of an answer read back into HTTPHeaders.

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HTTP/HTTPHeaders.h"

namespace ruvel {

// Frees curl's list of header lines when held by a std::unique_ptr.
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The lines to send, plus the ones that stop curl from adding a Content-Type
// or an Expect of its own. A name that is no token, a value holding a line
// break or NUL (either would write header lines of its own), and the lines
// the transport itself writes (Content-Length, Transfer-Encoding, Host,
// Connection: a second value would let a request hide another) fail with
// TransportError::invalidRequest. The caller frees the list.
curl_slist* curlHeaderList(const HTTPHeaders& headers);

// The header lines of one answer, gathered in time linear in their bytes.
// Each "Name: value" line is kept with its line ending and surrounding blanks
// dropped; a repeated name joins its values with ", " under the later
// spelling; a line that begins with a blank continues the value before it;
// other lines are ignored. Past `maxBytes` of lines the answer is refused.
// The working memory of a reader is kept for the next one on the thread (at
// most `mostKeptBytes`): handed back to the system and faulted in again, it
// cost a read of a few thousand lines 20 times the reading.
class ResponseHeaderReader {
public:
    // Below libcurl's own bound (300 KB in the versions that have one), so
    // an answer with too many lines always fails with the same clear error.
    static constexpr std::size_t maxBytes = 256 << 10;
    static constexpr std::size_t mostKeptBytes = 4 << 20;

    ResponseHeaderReader();
    ~ResponseHeaderReader();
    ResponseHeaderReader(ResponseHeaderReader&&) = default;
    ResponseHeaderReader& operator=(ResponseHeaderReader&&) = default;

    // Fails with TransportError::headersTooLarge once the lines pass maxBytes.
    void addLine(std::string_view line);
    // The value gathered so far under `name`, ignoring case; a pass over the
    // lines, to ask once an answer's head is read, not for every line.
    std::optional<std::string> value(std::string_view name) const;
    HTTPHeaders headers() &&;

private:
    // Each line as it came, folded lines joined to theirs: a repeated name is
    // joined once, in headers().
    std::vector<HTTPHeaders::Field> lines_;
    std::size_t bytes_ = 0;
};

}  // namespace ruvel
