#include "HTTP/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>

#include "HTTP/CurlConnectionPool.h"
#include "HTTP/CurlError.h"
#include "HTTP/CurlTransfer.h"
#include "HTTP/DownloadFile.h"
#include "HTTP/Redirect.h"
#include "HTTP/RequestBody.h"

namespace ruvel {

CurlTransport::CurlTransport(Duration requestTimeout, Duration resourceTimeout)
    : requestTimeout_(requestTimeout),
      resourceTimeout_(resourceTimeout),
      connections_(std::make_shared<CurlConnectionPool>()) {}

Duration CurlTransport::idleLimit(const HTTPRequest& request) const {
    return std::min(request.timeout.value_or(defaultRequestTimeout), requestTimeout_);
}

HTTPResponse CurlTransport::send(const HTTPRequest& request, std::stop_token stop) {
    RequestBody body(request.body);
    CurlTransfer transfer(*connections_, request, body, {idleLimit(request), resourceTimeout_}, {});
    return transfer.perform(stop);
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     std::stop_token stop) {
    return download(request, destination, DownloadProgress(), std::move(stop));
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     const DownloadProgress& progress, std::stop_token stop) {
    DownloadFile file(destination);
    HTTPRequest current = request;
    for (int hops = 0;; ++hops) {
        RequestBody body(current.body);
        CurlTransfer transfer(*connections_, current, body, {idleLimit(current), resourceTimeout_}, {file.fd(), &progress});
        HTTPResponse response = transfer.perform(stop);
        if (isRedirectStatus(response.status)) {
            auto location = transfer.redirectURL();
            auto next = location ? redirectedRequest(current, response.status, *location) : std::nullopt;
            if (next) {
                if (hops == maxDownloadRedirects) throw transportErrorForCurl(CURLE_TOO_MANY_REDIRECTS);
                current = std::move(*next);
                continue;
            }
        }
        if (response.isSuccess()) {
            file.commit();
            response.body.clear();
            // The last count, before the call returns: no report comes after it.
            if (progress) progress(transfer.bytesWritten());
        }
        return response;
    }
}

}  // namespace ruvel
