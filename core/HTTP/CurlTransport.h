#pragma once
// The program's Transport, over libcurl. Each call runs on the caller's
// thread with handles of its own, so any number can run at once on one
// transport; connections stay open for later calls to the same host.
// Time-outs: a request waits at most its own `timeout` (60 s when absent,
// never more than the transport's request time-out) for more data, and a
// whole transfer takes at most the resource time-out. An answer kept in
// memory (every `send`, and the error body of a download) holds at most the
// transport's answer limit after decoding; a longer one fails with
// TransportError::answerTooLarge. API requests follow no redirects;
// downloads follow a few (see Redirect.h). A download's 2xx body stops at the
// Content-Length it declared (see LongerThanDeclared). Failures as
// Transport.h says; a body that cannot be read or laid out fails with its
// FileSystemError.

#include <cstdint>
#include <filesystem>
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
    // API answers are small documents; a transcript of hours with word
    // timings is the largest answer the program reads.
    static constexpr std::int64_t apiAnswerLimit = std::int64_t{64} << 20;
    static constexpr std::int64_t uploadAnswerLimit = std::int64_t{256} << 20;

    // Multipart bodies are laid out in `privateFolder` (see PrivateFolder.h).
    CurlTransport(Duration requestTimeout, Duration resourceTimeout, std::int64_t answerLimit,
                  std::filesystem::path privateFolder);

    // 60 s / 60 s, 64 MiB: the Plaud API.
    static CurlTransport api(std::filesystem::path privateFolder);
    // 60 s / 7 days, 64 MiB: audio and model downloads.
    static CurlTransport storage(std::filesystem::path privateFolder);
    // 2,700 s / 2,700 s, 256 MiB: hosted transcription and language models.
    static CurlTransport upload(std::filesystem::path privateFolder);

    Duration requestTimeout() const { return requestTimeout_; }
    Duration resourceTimeout() const { return resourceTimeout_; }
    std::int64_t answerLimit() const { return answerLimit_; }

    using Transport::download;
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          std::stop_token stop = {}) override;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          const DownloadProgress& progress, std::stop_token stop = {}) override;
    HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                          const DownloadProgress& progress, const DownloadObserver& observer,
                          std::stop_token stop = {}) override;

private:
    Duration idleLimit(const HTTPRequest& request) const;

    Duration requestTimeout_;
    Duration resourceTimeout_;
    std::int64_t answerLimit_;
    std::filesystem::path privateFolder_;
    // Copies of a transport share its open connections.
    std::shared_ptr<CurlConnectionPool> connections_;
};

}  // namespace ruvel
