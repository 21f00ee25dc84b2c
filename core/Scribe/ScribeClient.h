#pragma once
// The program's client of the ElevenLabs API: speech-to-text upload (streamed
// from the audio file, restarted from its start on every attempt), deletion
// of a stored transcript, the subscription and usage statistics, and on top
// of them the balance estimate and the key check. Every call fails with a
// ScribeError (an error answer after the retries, a network failure, an
// unreadable answer, a local file failure) or with Cancelled. The key goes
// only into the "xi-api-key" header of requests to `base`; no redirect is
// followed. An immutable value: calls may run at once from several threads.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Duration.h"
#include "Config/Config.h"
#include "HTTP/HTTPRequest.h"
#include "HTTP/HTTPResponse.h"
#include "HTTP/RequestURL.h"
#include "HTTP/RetryPolicy.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Models/APIKey.h"
#include "Scribe/Balance.h"
#include "Scribe/RawTranscript.h"
#include "Scribe/ScribeAnswers.h"
#include "Scribe/TranscribeRequest.h"
#include "Time/Timestamp.h"

namespace ruvel {

class ScribeClient {
public:
    // The JSON calls and the delete.
    static constexpr Duration apiTimeout = Duration::seconds(60);
    static constexpr Duration uploadTimeout = Duration::seconds(2700);
    // 429 and 5xx answers are sent again twice; a failed connection is not.
    static inline const RetryPolicy retryPolicy{2, Duration::seconds(5), Duration::seconds(120), false};

    struct KeyCheck {
        Subscription subscription;
        // The usage call's error code when it failed.
        std::optional<std::string> usageRefusedCode;

        bool operator==(const KeyCheck&) const = default;
    };

    // Every trailing "/" is removed from `base`.
    ScribeClient(std::string base, APIKey key, std::shared_ptr<Transport> transport, RetryPolicy retry, Sleeper sleeper,
                 Duration uploadTime);
    // The configured ElevenLabs base over the upload transport (2,700 s, the
    // form laid out in `privateFolder`), with the client's retry policy and a
    // sleeper that wakes on cancellation.
    static ScribeClient live(const Config& config, APIKey key, const std::filesystem::path& privateFolder);

    // POST /v1/speech-to-text: the audio with word times and speakers; the
    // answer's body byte for byte. An audio file that cannot be opened (or is
    // no regular file) fails with ScribeError::io before anything is sent.
    RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                             std::stop_token stop = {}) const;
    // DELETE /v1/speech-to-text/transcripts/<id>; an id other than 1 to 128
    // ASCII letters, digits, "_" and "-" fails with ScribeError::parse
    // ("transcript") and sends nothing.
    void deleteTranscript(std::string_view id, std::stop_token stop = {}) const;
    Subscription subscription(std::stop_token stop = {}) const;
    // GET /v1/usage/character-stats from `start` to `end` (whole milliseconds)
    // by product type, hourly, for `metric` ("credits", "minutes_used").
    Usage usage(std::string_view metric, Timestamp start, Timestamp end, std::stop_token stop = {}) const;

    // The subscription, then balance(subscription:now:); fails as the subscription call does.
    Balance balance(Timestamp now, std::stop_token stop = {}) const;
    // The estimate with this period's usage; a usage call that fails (other
    // than by cancellation) is logged and the estimate goes on without it.
    Balance balance(const Subscription& subscription, Timestamp now, std::stop_token stop = {}) const;
    // The subscription (its failure goes to the caller), then one day of
    // usage: a ScribeError there only becomes `usageRefusedCode`.
    KeyCheck checkKey(Timestamp now, std::stop_token stop = {}) const;

    const std::string& base() const { return base_; }

private:
    HTTPRequest request(std::string method, std::string_view path, const std::vector<QueryItem>& query, HTTPBody body,
                        Duration timeout) const;
    // Through the retry policy, `before` ahead of each attempt; a 2xx answer
    // or the ScribeError of the last one.
    HTTPResponse send(const HTTPRequest& request, const std::function<void()>& before, std::stop_token stop) const;
    template <class Answer>
    Answer getJSON(std::string_view path, const std::vector<QueryItem>& query, std::string_view what,
                   std::stop_token stop) const;

    std::string base_;
    APIKey key_;
    std::shared_ptr<Transport> transport_;
    RetryPolicy retry_;
    Sleeper sleeper_;
    Duration uploadTimeout_;
};

}  // namespace ruvel
