#pragma once
// The one interface all HTTP traffic passes through: plain requests, and
// downloads of a response body into a file, with or without progress.
// Any HTTP status is a response. A network failure is a TransportError; a
// request stopped through its stop token throws Cancelled (never a
// TransportError); local file failures pass on as they are.
//
// A download with a 2xx status replaces the destination file with the body
// and returns an empty body; any other status leaves the destination
// untouched and returns the error body in memory.
//
// Implementations that override one `download` overload add
// `using Transport::download;` so the other stays visible.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "HTTP/HTTPRequest.h"
#include "HTTP/HTTPResponse.h"

namespace ruvel {

// Receives the number of body bytes received so far; may run on any thread.
using DownloadProgress = std::function<void(std::int64_t)>;

class Transport {
public:
    virtual ~Transport() = default;

    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;
    virtual HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                                  std::stop_token stop = {}) = 0;
    // Without an override: the download above, with no progress reports.
    virtual HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                                  const DownloadProgress&, std::stop_token stop = {}) {
        return download(request, destination, std::move(stop));
    }
};

}  // namespace ruvel
