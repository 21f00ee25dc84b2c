/*
 * Runs each HTTP call as one or more CurlTransfer objects on the caller's thread, all drawing on
 * the transport's connection pool. A send makes a single transfer whose answer stays in memory.
 * The shorter download overloads pass an empty progress or observer along to the longest one,
 * which writes into a DownloadFile, starts a new transfer per redirect and commits the file after
 * a 2xx answer.
 */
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

CurlTransport::CurlTransport(Duration requestTimeout, Duration resourceTimeout, std::int64_t answerLimit,
                             std::filesystem::path privateFolder)
    : requestTimeout_(requestTimeout),
      resourceTimeout_(resourceTimeout),
      answerLimit_(answerLimit),
      privateFolder_(std::move(privateFolder)),
      connections_(std::make_shared<CurlConnectionPool>()) {}

CurlTransport CurlTransport::api(std::filesystem::path privateFolder) {
    return {Duration::seconds(60), Duration::seconds(60), apiAnswerLimit, std::move(privateFolder)};
}

CurlTransport CurlTransport::storage(std::filesystem::path privateFolder) {
    return {Duration::seconds(60), Duration::seconds(604'800), apiAnswerLimit, std::move(privateFolder)};
}

CurlTransport CurlTransport::upload(std::filesystem::path privateFolder) {
    return {uploadTimeout, uploadTimeout, uploadAnswerLimit, std::move(privateFolder)};
}

Duration CurlTransport::idleLimit(const HTTPRequest& request) const {
    // A request can shorten the transport's limit but not stretch it. On a 60 s transport a
    // timeout of 2,700 s is cut to 60 s, and on the upload transport a request without a timeout
    // still gets 60 s.
    return std::min(request.timeout.value_or(defaultRequestTimeout), requestTimeout_);
}

HTTPResponse CurlTransport::send(const HTTPRequest& request, std::stop_token stop) {
    // Declared before the transfer, which keeps a reference to it, so that it is destroyed after
    // it.
    RequestBody body(request.body, privateFolder_);
    CurlTransfer transfer(*connections_, request, body, {idleLimit(request), resourceTimeout_, answerLimit_}, {});
    return transfer.perform(stop);
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     std::stop_token stop) {
    return download(request, destination, DownloadProgress(), std::move(stop));
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     const DownloadProgress& progress, std::stop_token stop) {
    return download(request, destination, progress, DownloadObserver(), std::move(stop));
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     const DownloadProgress& progress, const DownloadObserver& observer,
                                     std::stop_token stop) {
    // Made before the first request, so a destination that cannot be written fails without any
    // network traffic. The same file serves all hops.
    DownloadFile file(destination);
    HTTPRequest current = request;
    for (int hops = 0;; ++hops) {
        RequestBody body(current.body, privateFolder_);
        CurlTransfer transfer(*connections_, current, body, {idleLimit(current), resourceTimeout_, answerLimit_},
                              {file.fd(), &progress, &observer});
        HTTPResponse response = transfer.perform(stop);
        if (isRedirectStatus(response.status)) {
            auto location = transfer.redirectURL();
            // A redirect with no location, or one that redirectedRequest turns down, is not an
            // error here: the 3xx answer itself goes back to the caller and the destination stays
            // as it was.
            auto next = location ? redirectedRequest(current, response.status, *location) : std::nullopt;
            if (next) {
                // hops counts the redirects already followed, so exactly maxDownloadRedirects are
                // allowed and the next one throws.
                if (hops == maxDownloadRedirects) throw transportErrorForCurl(CURLE_TOO_MANY_REDIRECTS);
                current = std::move(*next);
                continue;
            }
        }
        if (response.isSuccess()) {
            // Comes before the last progress report, so a failed rename throws without that
            // report.
            file.commit();
            response.body.clear();
            // The last count, before the call returns: no report comes after it.
            if (progress) progress(transfer.bytesWritten());
        }
        return response;
    }
}

}  // namespace ruvel
