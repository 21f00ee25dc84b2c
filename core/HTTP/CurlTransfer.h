#pragma once
// One request over libcurl, run to its end on the calling thread: no
// redirects followed, the idle limit (time without any byte moving) and the
// stop token checked in curl's callbacks, the total limit enforced by curl,
// and a body kept in memory bounded after decoding. Fails with Cancelled
// after a stop, TransportError for network failures, an answer that
// outgrows its bound or a request that cannot go out as asked, and the
// FileSystemError of a file read or written on the way.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Base/Duration.h"
#include "HTTP/CurlConnectionPool.h"
#include "HTTP/CurlHeaders.h"
#include "HTTP/HTTPRequest.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/RequestBody.h"
#include "HTTP/Transport.h"

namespace ruvel {

class CurlTransfer {
public:
    struct Limits {
        Duration idle;
        Duration total;
        std::int64_t memoryBytes = 0;  // of a body kept in memory, after decoding
    };
    // A 2xx body goes into `fd` (counted and reported to `progress` every half
    // second, each piece handed to `observer` once written), as sent: a file
    // transfer asks for no content coding, so no small answer can unpack into
    // a huge file. A body that runs past the length it declared ends the
    // transfer with LongerThanDeclared. Any other body stays in memory.
    struct FileTarget {
        int fd = -1;
        const DownloadProgress* progress = nullptr;
        const DownloadObserver* observer = nullptr;
    };

    static constexpr auto progressInterval = std::chrono::milliseconds(500);

    // The connections come from, and go back to, `connections`.
    CurlTransfer(CurlConnectionPool& connections, const HTTPRequest& request, const RequestBody& body, Limits limits,
                 FileTarget target);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    HTTPResponse perform(std::stop_token stop);

    // Where a 3xx answer points, resolved against the request's URL.
    std::optional<std::string> redirectURL() const;
    std::int64_t bytesWritten() const { return written_; }

private:
    struct Handles;

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onRead(char* data, std::size_t size, std::size_t count, void* self);
    static int onSeek(void* self, std::int64_t offset, int origin);
    static int onProgress(void* self, std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal,
                          std::int64_t ulnow);

    void configure(const HTTPRequest& request);
    bool writesToFile();
    int checkProgress(std::int64_t received, std::int64_t sent);

    std::unique_ptr<Handles> handles_;
    const RequestBody& body_;
    Limits limits_;
    FileTarget target_;
    std::stop_token stop_;

    ResponseHeaderReader headers_;
    std::string memoryBody_;
    std::optional<bool> toFile_;
    // The 2xx body's declared length, when it has one and no content coding.
    std::optional<std::uint64_t> declared_;
    std::int64_t written_ = 0;
    std::int64_t readOffset_ = 0;

    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point lastReport_;
    std::int64_t lastReceived_ = 0;
    std::int64_t lastSent_ = 0;
    bool cancelled_ = false;
    bool idleExpired_ = false;
    std::exception_ptr callbackError_;
};

}  // namespace ruvel
