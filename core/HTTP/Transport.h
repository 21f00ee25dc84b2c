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
#include <string_view>

#include "HTTP/HTTPRequest.h"
#include "HTTP/HTTPResponse.h"

namespace ruvel {

// Receives the number of body bytes received so far; may run on any thread.
using DownloadProgress = std::function<void(std::int64_t)>;
// Receives each piece of a 2xx body, in order, once it is in the file, so a
// caller can look at the bytes on their way (a checksum) without reading the
// file again; runs on the thread that writes them. What it throws ends the
// download and passes on.
using DownloadObserver = std::function<void(std::string_view piece)>;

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
    // Without an override: the progress download above, then the file it
    // wrote read back for `observer` (its read failures as FileSystemError).
    virtual HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                                  const DownloadProgress& progress, const DownloadObserver& observer,
                                  std::stop_token stop = {});
};

}  // namespace ruvel
