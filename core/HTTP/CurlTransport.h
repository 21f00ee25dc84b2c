#pragma once
// The program's Transport, over libcurl. Each call runs on the caller's
// thread with handles of its own, so any number can run at once on one
// transport; connections stay open for later calls to the same host.
// Time-outs: a request waits at most its own `timeout` (60 s when absent,
// never more than the transport's request time-out) for more data, and a
// whole transfer takes at most the resource time-out. API requests follow no
// redirects; downloads follow a few (see Redirect.h). Failures as
// Transport.h says; a body that cannot be read or laid out fails with its
// FileSystemError.

#include <memory>

#include "Base/Duration.h"
#include "HTTP/Transport.h"

namespace ruvel {

class CurlConnectionPool;

class CurlTransport : public Transport {
public:
    // The time-outs of upload(); requests that wait long for an answer set it as their `timeout`.
    static constexpr Duration uploadTimeout = Duration::seconds(2700);
    static constexpr Duration defaultRequestTimeout = Duration::seconds(60);

    CurlTransport(Duration requestTimeout, Duration resourceTimeout);

    // 60 s / 60 s: the Plaud API.
    static CurlTransport api() { return {Duration::seconds(60), Duration::seconds(60)}; }
    // 60 s / 7 days: audio and model downloads.
    static CurlTransport storage() { return {Duration::seconds(60), Duration::seconds(604'800)}; }
    // 2,700 s / 2,700 s: hosted transcription and language models.
    static CurlTransport upload() { return {uploadTimeout, uploadTimeout}; }

    Duration requestTimeout() const { return requestTimeout_; }
    Duration resourceTimeout() const { return resourceTimeout_; }

    using Transport::download;
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          std::stop_token stop = {}) override;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          const DownloadProgress& progress, std::stop_token stop = {}) override;

private:
    Duration idleLimit(const HTTPRequest& request) const;

    Duration requestTimeout_;
    Duration resourceTimeout_;
    // Copies of a transport share its open connections.
    std::shared_ptr<CurlConnectionPool> connections_;
};

}  // namespace ruvel
