/*
 * Runs one HTTP request on a libcurl easy handle inside a pooled multi handle. The constructor
 * sets all options, and perform() then drives the transfer on the calling thread while curl calls
 * back into the static functions for headers, body, upload data and progress. Those callbacks
 * cannot throw through curl, so they leave a flag or a stored exception in the object and abort;
 * perform() turns these into the final error. A status line resets the header state, and the first
 * body bytes after it settle whether the body goes to the file or to memory.
 */
#include "HTTP/CurlTransfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"
#include "HTTP/CurlError.h"
#include "HTTP/OutgoingHeaders.h"
#include "HTTP/TransportError.h"
#include "HTTP/URL.h"

namespace ruvel {

namespace {

// The longest wait between two rounds of the loop in perform(), even on a silent connection.
constexpr long pollMilliseconds = 50;
constexpr long receiveBufferSize = 256 * 1024;
constexpr long uploadBufferSize = 512 * 1024;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

long milliseconds(Duration d) {
    // At least 1, because curl reads a timeout of 0 as its default or as no limit: a duration
    // under a millisecond becomes 1 ms.
    return static_cast<long>(std::clamp<std::int64_t>(d.wholeMilliseconds(), 1, LONG_MAX));
}

}  // namespace

// The multi handle goes back to the pool with its connections once the
// transfer's own handle is out of it.
struct CurlTransfer::Handles {
    explicit Handles(CurlConnectionPool& connections) : pool(connections), multi(connections.take()) {}
    ~Handles() {
        // The order is fixed: out of the multi handle, then freed, and only then does the multi
        // handle go back, free for another transfer.
        if (added) curl_multi_remove_handle(multi.get(), easy.get());
        easy.reset();
        if (multi) pool.give(std::move(multi));
    }

    CurlConnectionPool& pool;
    CurlConnectionPool::Handle multi;
    std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
    // curl keeps only a pointer to this list; as a member it outlives the easy handle, which the
    // destructor body frees.
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    // Set once curl_multi_add_handle has succeeded, so a transfer that was never added is not
    // removed.
    bool added = false;
};

namespace {

CurlConnectionPool& initialised(CurlConnectionPool& pool) {
    static std::once_flag once;
    // Global setup must precede other curl calls. Passing the pool through here makes it run
    // before Handles takes a multi handle and creates the easy one.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return pool;
}

}  // namespace

CurlTransfer::CurlTransfer(CurlConnectionPool& connections, const HTTPRequest& request, const RequestBody& body,
                           Limits limits, FileTarget target)
    : handles_(std::make_unique<Handles>(initialised(connections))), body_(body), limits_(limits), target_(target) {
    if (!handles_->easy || !handles_->multi) throw transportErrorForCurl(CURLE_FAILED_INIT);
    configure(request);
}

CurlTransfer::~CurlTransfer() = default;

void CurlTransfer::configure(const HTTPRequest& request) {
    CURL* easy = handles_->easy.get();
    handles_->headers.reset(curlHeaderList(outgoingHeaders(request)));

    auto url = URL::parse(request.url);
    if (!url || !url->isHTTP() || curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) != CURLE_OK) {
        throw TransportError::invalidRequest("the URL is no http or https URL");
    }
    // A method with blanks or line breaks would write a request line of its own.
    if (!isHTTPToken(request.method)) throw TransportError::invalidRequest("the method is no HTTP token");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect is returned as an ordinary answer; redirectURL() tells the caller where it
    // points.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Left unset for a file target, so curl undoes no content encoding and the file gets the
    // encoded bytes.
    if (target_.fd < 0) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles_->headers.get());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(limits_.idle));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(limits_.total));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSize);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    // curl holds this address for its callbacks, so the object must stay in place until the
    // transfer is over.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Progress callbacks are off by default; without this line onProgress, and with it the idle
    // limit, would never run.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    const std::string& method = request.method;
    if (body_.present() || method == "POST") {
        // A body always travels as curl's POST, whatever the method is called.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets a body contain NUL bytes, where curl would otherwise measure it
        // as a C string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        if (body_.file() >= 0) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlTransfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlTransfer::onSeek);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        } else {
            // curl does not copy these bytes, so they must stay valid until the transfer ends.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.memory().empty() ? "" : body_.memory().data());
        }
        // Changes only the word on the request line: a PUT with a body is sent like a POST but
        // named PUT.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells curl to expect no body; naming HEAD as a custom method would leave it waiting for
        // one.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

HTTPResponse CurlTransfer::perform(std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    stop_ = stop;
    CURLM* multi = handles_->multi.get();
    if (curl_multi_add_handle(multi, handles_->easy.get()) != CURLM_OK) {
        throw transportErrorForCurl(CURLE_FAILED_INIT);
    }
    handles_->added = true;
    // The idle clock starts here, so time between construction and this call does not count.
    lastActivity_ = lastReport_ = std::chrono::steady_clock::now();

    CURLcode result = CURLE_OK;
    {
        // Ends the poll early when a stop comes from another thread. The block ends before the
        // multi handle can return to the pool, and the callback's destructor waits for a call in
        // progress.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) throw transportErrorForCurl(CURLE_OUT_OF_MEMORY);
            if (running > 0 && curl_multi_poll(multi, nullptr, 0, pollMilliseconds, nullptr) != CURLM_OK) {
                throw transportErrorForCurl(CURLE_OUT_OF_MEMORY);
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
    }

    // The object's own causes come first, since curl reports an aborting callback only as a
    // general failure. A stop that arrives after a successful finish does not discard the answer.
    if (cancelled_) throw Cancelled();
    if (callbackError_) std::rethrow_exception(callbackError_);
    if (result != CURLE_OK && stop.stop_requested()) throw Cancelled();
    if (idleExpired_) throw TransportError::fromURLErrorCode(URLErrorCode::timedOut);
    if (result != CURLE_OK) {
        long systemError = 0;
        curl_easy_getinfo(handles_->easy.get(), CURLINFO_OS_ERRNO, &systemError);
        throw transportErrorForCurl(result, static_cast<int>(systemError));
    }

    long status = 0;
    curl_easy_getinfo(handles_->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999) throw TransportError::notHTTP();
    return HTTPResponse{static_cast<int>(status), std::move(headers_).headers(), std::move(memoryBody_)};
}

std::optional<std::string> CurlTransfer::redirectURL() const {
    char* url = nullptr;
    if (curl_easy_getinfo(handles_->easy.get(), CURLINFO_REDIRECT_URL, &url) != CURLE_OK || !url) return std::nullopt;
    // The string belongs to the easy handle, so a copy is returned.
    return std::string(url);
}

bool CurlTransfer::writesToFile() {
    if (!toFile_) {
        long status = 0;
        curl_easy_getinfo(handles_->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        // Only a 2xx body goes to the file: a 404 page stays in memory, in the returned response.
        // The choice holds until the next status line.
        toFile_ = target_.fd >= 0 && status >= 200 && status <= 299;
        declared_.reset();
        // An answer with a Content-Encoding gets no declared length, so onBody does not check its
        // size.
        if (*toFile_ && !headers_.value("content-encoding")) {
            if (auto length = headers_.value("content-length")) declared_ = HTTP::contentLength(*length);
        }
    }
    return *toFile_;
}

std::size_t CurlTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t length = size * count;
    try {
        if (transfer->writesToFile()) {
            const auto received = static_cast<std::uint64_t>(transfer->written_) + length;
            // Checked before writing: with 90 bytes written, 20 arriving and 100 declared, 110 is
            // too many and none of the 20 reach the file.
            if (transfer->declared_ && received > *transfer->declared_) {
                throw LongerThanDeclared(*transfer->declared_, received);
            }
            writeAll(transfer->target_.fd, data, length);
            transfer->written_ += static_cast<std::int64_t>(length);
            const auto* observer = transfer->target_.observer;
            if (observer && *observer) (*observer)(std::string_view(data, length));
        } else {
            std::int64_t limit = transfer->limits_.memoryBytes;
            // Subtracting on the limit's side avoids an overflowing sum. With a limit of 100 and
            // 20 bytes arriving, 80 held still fits and 81 does not.
            if (static_cast<std::int64_t>(transfer->memoryBody_.size()) > limit - static_cast<std::int64_t>(length)) {
                throw TransportError::answerTooLarge(limit);
            }
            transfer->memoryBody_.append(data, length);
        }
        return length;
    } catch (...) {
        // Kept for perform() to rethrow, as an exception must not unwind through curl's C code.
        transfer->callbackError_ = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::size_t length = size * count;
    std::string_view line(data, length);
    transfer->lastActivity_ = std::chrono::steady_clock::now();
    // A server may send header lines for as long as it likes; a stop ends them.
    if (transfer->stop_.stop_requested()) {
        transfer->cancelled_ = true;
        // Any count other than the line's length makes curl abort the transfer.
        return 0;
    }
    try {
        // Each status line starts a new answer (an interim 100, say).
        if (line.starts_with("HTTP/")) {
            transfer->headers_ = ResponseHeaderReader();
            // The body's destination must be chosen again from the new status, not from the
            // interim one.
            transfer->toFile_.reset();
        } else {
            transfer->headers_.addLine(line);
        }
        return length;
    } catch (...) {
        transfer->callbackError_ = std::current_exception();
        return 0;
    }
}

std::size_t CurlTransfer::onRead(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    for (;;) {
        // Reads at its own offset and leaves the descriptor's shared position alone. At the end of
        // the file pread gives 0, which curl takes as the end of the body.
        ssize_t n = ::pread(transfer->body_.file(), data, size * count, transfer->readOffset_);
        if (n >= 0) {
            transfer->readOffset_ += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            transfer->callbackError_ = std::make_exception_ptr(FileSystemError("read", errno));
            return CURL_READFUNC_ABORT;
        }
    }
}

int CurlTransfer::onSeek(void* self, std::int64_t offset, int origin) {
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    // curl rewinds this way when it has to send the body again; the next onRead starts from here.
    static_cast<CurlTransfer*>(self)->readOffset_ = offset;
    return CURL_SEEKFUNC_OK;
}

int CurlTransfer::onProgress(void* self, std::int64_t, std::int64_t dlnow, std::int64_t, std::int64_t ulnow) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    try {
        return transfer->checkProgress(dlnow, ulnow);
    } catch (...) {
        transfer->callbackError_ = std::current_exception();
        return 1;
    }
}

int CurlTransfer::checkProgress(std::int64_t received, std::int64_t sent) {
    if (stop_.stop_requested()) {
        cancelled_ = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // Movement in either direction restarts the idle clock, so a long upload does not expire while
    // no answer comes.
    if (received != lastReceived_ || sent != lastSent_) {
        lastReceived_ = received;
        lastSent_ = sent;
        lastActivity_ = now;
    } else if (now - lastActivity_ > limits_.idle.toChrono()) {
        idleExpired_ = true;
        return 1;
    }
    // Reports at most once per progressInterval, and counts bytes written to the file, so a body
    // kept in memory reports 0.
    if (target_.progress && *target_.progress && now - lastReport_ >= progressInterval) {
        lastReport_ = now;
        (*target_.progress)(written_);
    }
    return 0;
}

}  // namespace ruvel
