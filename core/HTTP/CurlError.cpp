#include "HTTP/CurlError.h"

#include <curl/curl.h>

#include <cerrno>

namespace ruvel {

TransportError transportErrorForCurl(int code, int systemError) {
    namespace u = URLErrorCode;
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT: return TransportError::fromURLErrorCode(u::timedOut);
    case CURLE_COULDNT_CONNECT:
        if (systemError == ENETUNREACH || systemError == ENETDOWN) {
            return TransportError::fromURLErrorCode(u::notConnectedToInternet);
        }
        return TransportError::fromURLErrorCode(u::cannotConnectToHost);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportError::fromURLErrorCode(u::cannotFindHost);
    // The connection broke before the whole answer was in.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM: return TransportError::fromURLErrorCode(u::networkConnectionLost);
    // An answer came that is not well-formed HTTP (a garbage status line
    // reads to curl as the refused HTTP/0.9).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP3: return TransportError::fromURLErrorCode(u::badServerResponse);
    case CURLE_BAD_CONTENT_ENCODING: return TransportError::fromURLErrorCode(u::cannotParseResponse);
    default: return TransportError::curlResult(code, curl_easy_strerror(static_cast<CURLcode>(code)));
    }
}

}  // namespace ruvel
