#pragma once
// The program's one client of the Plaud developer API: the signed-in user,
// the recording list, one recording's detail with its audio link, the
// revocation, and the verified audio download. API calls are spaced by the
// request delay, refresh the tokens when due or after a 401, and run at most
// one refresh at a time. Every failure is a PlaudError (Cancelled passes
// through); no lock is held while a request or a wait is under way.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Base/Duration.h"
#include "Base/Environment.h"
#include "HTTP/FormField.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Plaud/AudioDownload.h"
#include "Plaud/PlaudError.h"
#include "Plaud/PlaudRecords.h"
#include "Plaud/TokenStore.h"
#include "Time/WallClock.h"

namespace ruvel {

struct Config;

// Which audio links the client fetches (see checkLink).
enum class LinkPolicy { strict, allowAny };

// Strict, unless RUVEL_API_BASE points the program at another Plaud service
// (a test or staging one): its links lead to its own storage, wherever that is.
LinkPolicy linkPolicyFor(const Environment& environment);

class PlaudClient {
public:
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        Duration requestDelay;  // least spacing between spaced calls
        RetryPolicy retry;      // of each request
        Sleeper sleeper;        // every wait of the client
        LinkPolicy linkPolicy;  // of audio links
        bool autoRefresh;       // refresh the tokens when due or after a 401
        WallClock clock;        // "now" for the refresh that follows a 401
        // The spacing's clock; tests hand in their own.
        MonotonicClock monotonic = [] { return std::chrono::steady_clock::now(); };
    };

    // A recording's detail with the request id of its answer.
    struct Detail {
        RecordingDetail detail;
        std::optional<std::string> requestID;
        bool operator==(const Detail&) const = default;
    };

    static constexpr std::uint32_t pageSize = 100;
    static constexpr std::uint32_t maxPages = 10'000;

    static constexpr std::string_view userPath = "/open/third-party/users/current";
    static constexpr std::string_view filesPath = "/open/third-party/files/";
    static constexpr std::string_view revokePath = "/open/third-party/users/current/revoke";

    // `api` carries every API call and the refresh, `storage` the audio
    // downloads; both must outlive the client.
    PlaudClient(std::string apiBase, TokenStore store, TokenSet tokens, Transport& api, Transport& storage,
                Options options);
    // The configuration's API base and token file; the spacing from its request_delay_ms.
    PlaudClient(const Config& config, TokenSet tokens, Transport& api, Transport& storage, Options options);
    // Stops a refresh still in flight and waits for it.
    ~PlaudClient();
    PlaudClient(const PlaudClient&) = delete;
    PlaudClient& operator=(const PlaudClient&) = delete;

    TokenSet tokens() const;

    // Refreshes when the tokens are due; false when they are not, or when
    // automatic refresh is off. A refresh token past its expiry fails with
    // notAuthenticated without a request, keeping tokens.json.
    bool ensureFresh(Timestamp now, std::stop_token stop = {});
    // One refresh shared by every caller while it runs; a refusal deletes
    // tokens.json and fails with notAuthenticated. The refresh runs on a
    // thread of its own: a caller that is cancelled stops waiting, not the refresh.
    void refresh(Timestamp now, std::stop_token stop = {});

    PlaudUser currentUser(std::stop_token stop = {});
    ListPage listPage(std::uint32_t page, std::uint32_t size, std::stop_token stop = {});
    // Every recording in the service's order, each id once; an invalid id fails the listing.
    std::vector<RecordingSummary> listAll(std::stop_token stop = {});
    Detail detail(const std::string& id, std::stop_token stop = {});
    // Neither spaced nor refreshed: a rejected token fails with unauthorized.
    void revoke(std::stop_token stop = {});

    // Fetches a checked link into `file` and verifies it; on any failure
    // after the request, `file` is removed.
    AudioDownload downloadAudio(const std::string& link, const std::filesystem::path& file, std::stop_token stop = {});
    // The link when the link policy allows it; otherwise refusedLink.
    std::string checkLink(const std::string& link) const;
    // Reads the downloaded file back once (SHA-256 and MD5 together, then a
    // flush to disk) and checks it against the answer's Content-Length and
    // plain-MD5 ETag. Failures: io, integrity.
    static AudioDownload verify(const HTTPResponse& response, const std::filesystem::path& file);

private:
    struct Flight;

    std::string url(std::string_view path, const std::vector<FormField>& query) const;
    HTTPHeaders apiHeaders(const std::string& token) const;
    void throttle(std::stop_token stop);
    HTTPResponse send(const HTTPRequest& request, Transport& via, std::stop_token stop);
    HTTPResponse apiGet(std::string_view path, const std::vector<FormField>& query, std::stop_token stop);
    void performRefresh(Timestamp now, std::stop_token stop);
    // The record in an answer's body; a reading failure is a parse error about `subject`.
    template <class Record>
    Record decodeAnswer(const HTTPResponse& response, const char* subject) const;

    const std::string apiBase_;
    const TokenStore store_;
    const Options options_;
    Transport& api_;
    Transport& storage_;

    mutable std::mutex mutex_;
    TokenSet tokens_;
    std::optional<std::chrono::steady_clock::time_point> lastAPICall_;
    std::shared_ptr<Flight> refreshing_;
    std::jthread refresher_;
};

// Letters, digits, "-" and "_", 1 to 128 bytes; otherwise a parse error
// about "recording".
void validateRecordingID(const std::string& id);

// The retry policy over one attempt: a send, or a download into `downloadTo`.
HTTPResponse sendRetrying(const HTTPRequest& request, Transport& via, const RetryPolicy& retry, const Sleeper& sleeper,
                          const std::optional<std::filesystem::path>& downloadTo, std::stop_token stop = {});

}  // namespace ruvel
