/*
 * Sends authenticated requests for the user, the recording list and single recordings, and keeps
 * the token set current. apiGet waits in throttle, sends with retries and, on a first 401, calls
 * refresh before asking again. Concurrent callers of refresh share one Flight, whose work
 * performRefresh does on the refresher's own thread, saving new tokens to the store before it
 * swaps them in memory. mutex_ guards the tokens, the last call's time and the refresh in flight,
 * while a Flight's own mutex guards its outcome.
 */
#include "Plaud/PlaudClient.h"

#include <condition_variable>
#include <set>

#include "Base/Error.h"
#include "Base/Log.h"
#include "Config/Config.h"
#include "HTTP/TransportError.h"
#include "HTTP/URL.h"
#include "JSON/DecodingError.h"
#include "Plaud/Auth.h"

namespace ruvel {

// One refresh in flight: its callers wait here for the outcome. Each caller
// throws its own copy of a failure, so no two threads share one exception.
struct PlaudClient::Flight {
    std::mutex mutex;
    // The _any form can wait with a stop_token, so a caller can give up while the refresh goes on.
    std::condition_variable_any ended;
    // Set once, under mutex, together with the outcome below, which means nothing until then. No
    // error, no cancellation and no other exception together stand for success.
    bool done = false;
    std::optional<PlaudError> error;
    bool cancelled = false;
    // Holds what is neither a PlaudError nor Cancelled, so that it reaches the callers instead of
    // ending the process from the worker thread.
    std::exception_ptr other;
};

PlaudClient::PlaudClient(std::string apiBase, TokenStore store, TokenSet tokens, Transport& api, Transport& storage,
                         Options options)
    : apiBase_(std::move(apiBase)),
      store_(std::move(store)),
      options_(std::move(options)),
      api_(api),
      storage_(storage),
      tokens_(std::move(tokens)) {}

namespace {

// The configured delay replaces any requestDelay already set in options.
PlaudClient::Options withDelayOf(const Config& config, PlaudClient::Options options) {
    options.requestDelay = Duration::milliseconds(config.requestDelayMs());
    return options;
}

}  // namespace

PlaudClient::PlaudClient(const Config& config, TokenSet tokens, Transport& api, Transport& storage, Options options)
    : PlaudClient(config.apiBase, TokenStore(config.paths.tokens()), std::move(tokens), api, storage,
                  withDelayOf(config, std::move(options))) {}

PlaudClient::~PlaudClient() = default;  // the refresher's jthread stops and joins

// Returns a copy taken under the lock, so the caller's set stays whole while a refresh swaps in
// the next one.
TokenSet PlaudClient::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

std::string PlaudClient::url(std::string_view path, const std::vector<FormField>& query) const {
    std::string text = apiBase_ + std::string(path);
    if (!query.empty()) text.append("?").append(FormField::urlEncoded(query));
    if (!URL::parse(text)) throw PlaudError::network("invalid request URL");
    return text;
}

HTTPHeaders PlaudClient::apiHeaders(const std::string& token) const {
    return {{"Authorization", "Bearer " + token},
            {"Accept", "application/json"},
            {"User-Agent", std::string(HTTP::userAgent)}};
}

// Spaces calls by requestDelay, counted from the last recorded one: with a delay of 500 ms and 200
// ms passed, it sleeps 300 ms. The lock is not held during the sleep, so tokens() does not block
// meanwhile.
void PlaudClient::throttle(std::stop_token stop) {
    Duration wait;
    {
        std::lock_guard lock(mutex_);
        if (lastAPICall_) {
            auto passed = options_.monotonic() - *lastAPICall_;
            auto passedNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(passed).count();
            wait = options_.requestDelay - Duration::nanoseconds(passedNanoseconds);
        }
    }
    if (wait > Duration::zero()) options_.sleeper.sleep(wait, stop);
    // Recorded after the sleep, so the next gap counts from when this call may start.
    std::lock_guard lock(mutex_);
    lastAPICall_ = options_.monotonic();
}

// Lets a TransportError through to its caller; PlaudClient::send is the one that turns it into a
// network PlaudError.
HTTPResponse sendRetrying(const HTTPRequest& request, Transport& via, const RetryPolicy& retry, const Sleeper& sleeper,
                          const std::optional<std::filesystem::path>& downloadTo, std::stop_token stop) {
    return retry.send(sleeper, stop,
                      [&] { return downloadTo ? via.download(request, *downloadTo, stop) : via.send(request, stop); });
}

HTTPResponse PlaudClient::send(const HTTPRequest& request, Transport& via, std::stop_token stop) {
    try {
        return sendRetrying(request, via, options_.retry, options_.sleeper, std::nullopt, stop);
    } catch (const TransportError& error) {
        throw PlaudError::network(error.message());
    }
}

HTTPResponse PlaudClient::apiGet(std::string_view path, const std::vector<FormField>& query, std::stop_token stop) {
    const std::string target = url(path, query);
    bool mayRefresh = true;
    for (;;) {
        throttle(stop);
        // Built anew on each pass, so that the second try carries the refreshed access token.
        HTTPRequest request{"GET", target, apiHeaders(tokens().accessToken)};
        HTTPResponse response = send(request, api_, stop);
        // At most one refresh per call: a second 401 falls through to checkStatus instead of
        // looping.
        if (response.status == 401 && mayRefresh && options_.autoRefresh) {
            Log::plaud.info("access token rejected, refreshing (request id %{public}s)",
                            response.requestID().value_or("-"));
            refresh(options_.clock.now(), stop);
            mayRefresh = false;
            continue;
        }
        return checkStatus(std::move(response));
    }
}

// Returns true only once refresh has succeeded; false also covers a token due for refresh while
// autoRefresh is off. An expired refresh token fails here without a request.
bool PlaudClient::ensureFresh(Timestamp now, std::stop_token stop) {
    TokenSet current = tokens();
    if (!current.needsRefresh(now) || !options_.autoRefresh) return false;
    if (current.refreshExpired(now)) throw PlaudError::notAuthenticated();
    refresh(now, stop);
    return true;
}

// Joins the refresh in flight or starts one, then waits for its outcome. A joining caller's `now`
// goes unused, since the starter's was handed to the worker. A caller's stop ends its own wait
// only; the worker follows its jthread's token, so the other callers still get their result.
void PlaudClient::refresh(Timestamp now, std::stop_token stop) {
    std::shared_ptr<Flight> flight;
    {
        std::lock_guard lock(mutex_);
        flight = refreshing_;
        if (!flight) {
            // Set under the same lock as the check above, so two callers cannot both start a
            // refresh.
            flight = refreshing_ = std::make_shared<Flight>();
            // The previous refresher has ended its refresh; only its return is left to wait for.
            if (refresher_.joinable()) refresher_.join();
            refresher_ = std::jthread([this, flight, now](std::stop_token own) {
                std::optional<PlaudError> error;
                bool cancelled = false;
                std::exception_ptr other;
                try {
                    performRefresh(now, own);
                } catch (const PlaudError& e) {
                    error = e;
                } catch (const Cancelled&) {
                    cancelled = true;
                } catch (...) {
                    other = std::current_exception();
                }
                {
                    std::lock_guard clientLock(mutex_);
                    // Cleared before the outcome is announced, and as this thread's last use of
                    // mutex_. A caller that then finds no flight can join this thread while
                    // holding mutex_ without a deadlock.
                    refreshing_.reset();
                }
                std::lock_guard flightLock(flight->mutex);
                flight->done = true;
                flight->error = std::move(error);
                flight->cancelled = cancelled;
                flight->other = other;
                flight->ended.notify_all();
            });
        }
    }
    std::unique_lock lock(flight->mutex);
    // The wait returns the predicate's value: false means that this caller's stop came first and
    // the refresh is still running.
    if (!flight->ended.wait(lock, stop, [&] { return flight->done; })) throw Cancelled();
    if (flight->error) throw PlaudError(*flight->error);
    if (flight->cancelled) throw Cancelled();
    if (flight->other) std::rethrow_exception(flight->other);
}

void PlaudClient::performRefresh(Timestamp now, std::stop_token stop) {
    throttle(stop);
    TokenResponse response;
    try {
        response = Auth::refresh(api_, apiBase_, tokens().refreshToken, options_.retry, options_.sleeper, stop);
    } catch (const PlaudError& error) {
        // Only a refused refresh token ends the session; network, status and parse failures leave
        // the stored tokens in place for a later try.
        if (error.kind() != PlaudError::Kind::notAuthenticated) throw;
        Log::auth.error("refresh rejected; session ended");
        try {
            store_.remove();
        } catch (const TokenStoreError& removal) {
            // A failed removal reaches the callers as an io error in place of notAuthenticated.
            throw PlaudError::io(removal.description());
        }
        throw;
    }
    TokenSet next = TokenSet::from(response, now);
    try {
        // Saved before the swap below: when saving fails, memory keeps the old set and the callers
        // get an io error.
        store_.save(next);
    } catch (const TokenStoreError& error) {
        throw PlaudError::io(error.description());
    }
    {
        std::lock_guard lock(mutex_);
        tokens_ = std::move(next);
    }
    Log::auth.info("tokens refreshed");
}

template <class Record>
Record PlaudClient::decodeAnswer(const HTTPResponse& response, const char* subject) const {
    try {
        return decodeRecord<Record>(response.body);
    } catch (const json::DecodingError& error) {
        throw PlaudError::parse(subject, error.description(), response.requestID());
    }
}

PlaudUser PlaudClient::currentUser(std::stop_token stop) {
    return decodeAnswer<PlaudUser>(apiGet(userPath, {}, stop), "user");
}

ListPage PlaudClient::listPage(std::uint32_t page, std::uint32_t size, std::stop_token stop) {
    std::vector<FormField> query{{"page", std::to_string(page)}, {"page_size", std::to_string(size)}};
    return decodeAnswer<ListPage>(apiGet(filesPath, query, stop), "list");
}

// Asks for pages from 1 up until one is empty or shorter than pageSize. A full first page followed
// by a short second one takes two requests.
std::vector<RecordingSummary> PlaudClient::listAll(std::stop_token stop) {
    std::vector<RecordingSummary> result;
    std::set<std::string> seen;
    for (std::uint32_t page = 1;; ++page) {
        ListPage answer = listPage(page, pageSize, stop);
        if (answer.data.empty()) return result;
        // Repeated items count too: the length of the page as sent, not the number of new items,
        // tells whether another may follow.
        const std::size_t count = answer.data.size();
        for (auto& item : answer.data) {
            validateRecordingID(item.id);
            // The first occurrence wins, so a recording that shifts onto the next page during the
            // listing appears once.
            if (seen.insert(item.id).second) result.push_back(std::move(item));
        }
        if (count < pageSize) return result;
        // A full page at the limit fails the whole listing rather than returning it cut short.
        if (page == maxPages) {
            throw PlaudError::parse("list", "more than " + std::to_string(maxPages) + " pages", std::nullopt);
        }
    }
}

PlaudClient::Detail PlaudClient::detail(const std::string& id, std::stop_token stop) {
    // Must come before the ID is joined to the path: "/", "?" and "%" are refused, so the ID
    // cannot alter the rest of the URL.
    validateRecordingID(id);
    HTTPResponse response = apiGet(std::string(filesPath) + id, {}, stop);
    auto detail = decodeAnswer<RecordingDetail>(response, "detail");
    if (detail.id != id) {
        throw PlaudError::parse("detail", "response is for a different recording", response.requestID());
    }
    return {std::move(detail), response.requestID()};
}

// Goes past apiGet, so there is no throttle and no refresh on a 401. The store and tokens_ stay as
// they are.
void PlaudClient::revoke(std::stop_token stop) {
    HTTPRequest request{"POST", url(revokePath, {}), apiHeaders(tokens().accessToken)};
    checkStatus(send(request, api_, stop));
}

// Accepts 1 to 128 ASCII letters, digits, "-" and "_". The error text leaves the refused ID out.
void validateRecordingID(const std::string& id) {
    bool valid = !id.empty() && id.size() <= 128;
    for (char c : id) {
        valid = valid &&
                ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    }
    if (!valid) throw PlaudError::parse("recording", "recording ID has unexpected characters", std::nullopt);
}

}  // namespace ruvel
