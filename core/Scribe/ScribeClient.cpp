/*
 * Talks to the ElevenLabs API over an injected transport. Each call builds its request with
 * request, which adds the key and common headers, and passes it to send, which runs the attempts
 * through the retry policy and turns failures into ScribeError. getJSON adds decoding for the
 * account answers, while transcribe returns the body unread. The balance and the key check combine
 * the subscription and usage calls, and treat the usage part as optional.
 */
#include "Scribe/ScribeClient.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Base/UUID.h"
#include "Config/ConfigURL.h"
#include "Files/FileDescriptor.h"
#include "HTTP/CurlTransport.h"
#include "HTTP/MultipartForm.h"
#include "HTTP/TransportError.h"
#include "JSON/DecodingError.h"
#include "JSON/SerdeJSON.h"
#include "Scribe/AudioUpload.h"
#include "Scribe/FailureFields.h"
#include "Scribe/ScribeError.h"

namespace ruvel {

namespace {

constexpr std::size_t maxTranscriptIDLength = 128;

// The id becomes part of a URL path, so "/", ".", "%" and "?" must not get through; otherwise the
// delete could address another resource.
bool isTranscriptID(std::string_view id) {
    return !id.empty() && id.size() <= maxTranscriptIDLength && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Opens and closes the audio before each attempt, so a file that went away
// fails as a local file failure instead of as a half-sent upload. Opened
// without blocking: a FIFO in its place must not hang the pass.
void checkReadable(const std::filesystem::path& audio) {
    FileDescriptor file(::open(audio.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) throw ScribeError::io(FileSystemError("open", errno).description());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw ScribeError::io(FileSystemError("fstat", errno).description());
    // A non-blocking read-only open of a FIFO succeeds at once, and a directory can be opened too,
    // so the type has to be tested on the open descriptor.
    if (!S_ISREG(info.st_mode)) throw ScribeError::io("open failed: not a regular file");
}

MultipartForm uploadForm(const std::filesystem::path& audio, const TranscribeRequest& request) {
    const std::string extension = uploadExtension(audio);
    // The upload name is built from the extension alone, so the recording's own name is not sent:
    // "Meeting.M4A" goes out as "audio.m4a" with the type audio/mp4.
    std::vector<MultipartForm::Part> parts{
        MultipartForm::File{"file", "audio." + extension, std::string(mimeType(extension)), audio},
        MultipartForm::Field{"model_id", request.model},
        MultipartForm::Field{"diarize", "true"},
        MultipartForm::Field{"timestamps_granularity", "word"},
        MultipartForm::Field{"tag_audio_events", "false"},
    };
    if (request.language) parts.emplace_back(MultipartForm::Field{"language_code", *request.language});
    if (request.useSpeakerLibrary) parts.emplace_back(MultipartForm::Field{"use_speaker_library", "true"});
    // Each term becomes a field of its own under the same name, not one joined list.
    for (const auto& term : request.keyterms) parts.emplace_back(MultipartForm::Field{"keyterms", term});
    return MultipartForm(std::move(parts), "ruvel-" + randomUUIDString());
}

std::string millisecondsText(Timestamp instant) { return std::to_string(instant.milliseconds()); }

}  // namespace

// The paths given to request begin with "/", so a base that kept its trailing slash would produce
// "//v1".
ScribeClient::ScribeClient(std::string base, APIKey key, std::shared_ptr<Transport> transport, RetryPolicy retry,
                           Sleeper sleeper, Duration uploadTime)
    : base_(removingTrailingSlashes(base)),
      key_(std::move(key)),
      transport_(std::move(transport)),
      retry_(retry),
      sleeper_(std::move(sleeper)),
      uploadTimeout_(uploadTime) {}

ScribeClient ScribeClient::live(const Config& config, APIKey key, const std::filesystem::path& privateFolder) {
    return {config.modelAPIBase(ModelProvider::elevenlabs),
            std::move(key),
            std::make_shared<CurlTransport>(CurlTransport::upload(privateFolder)),
            retryPolicy,
            Sleeper::task(),
            uploadTimeout};
}

HTTPRequest ScribeClient::request(std::string method, std::string_view path, const std::vector<QueryItem>& query,
                                  HTTPBody body, Duration timeout) const {
    std::optional<std::string> url = requestURL(base_ + std::string(path), query);
    // Thrown while the request is being built, before send and its retry policy are involved, so a
    // bad base URL is not tried again.
    if (!url) throw ScribeError::network("invalid ElevenLabs base URL", false);
    HTTPRequest built{std::move(method), std::move(*url), {}, std::move(body), timeout};
    built.headers.set("xi-api-key", key_.expose());
    built.headers.set("Accept", "application/json");
    built.headers.set("User-Agent", std::string(HTTP::userAgent));
    return built;
}

// Failures are converted in two layers. Inside the attempt, local file errors become
// ScribeError::io; outside the retry policy, the TransportError that is left becomes a
// ScribeError. An answer with an error status is no exception until the retries are over, and only
// the last one is classified.
HTTPResponse ScribeClient::send(const HTTPRequest& request, const std::function<void()>& before,
                                std::stop_token stop) const {
    HTTPResponse answer;
    try {
        answer = retry_.send(sleeper_, stop, [&] {
            // Runs again for each attempt and stands outside the inner try, so a ScribeError it
            // throws is not wrapped a second time.
            if (before) before();
            try {
                return transport_->send(request, stop);
            } catch (const TransportError&) {
                // Passed on with its own type so that the retry policy sees a transport failure;
                // without this handler ahead of the general one it would be reported as a local
                // file error.
                throw;
            } catch (const Error& error) {
                // The transport's only other failures are those of the local
                // files it streams the body from.
                throw ScribeError::io(error.description());
            }
        });
    } catch (const TransportError& error) {
        throw ScribeError(error);
    }
    if (!answer.isSuccess()) throw ScribeError::fromResponse(answer.status, answer.body, answer.requestID());
    return answer;
}

// The text in `what` names the answer in the parse error, which also keeps the request id, so an
// unreadable answer can still be traced in the logs.
template <class Answer>
Answer ScribeClient::getJSON(std::string_view path, const std::vector<QueryItem>& query, std::string_view what,
                             std::stop_token stop) const {
    HTTPResponse answer = send(request("GET", path, query, HTTPBody::none(), apiTimeout), nullptr, stop);
    try {
        return json::SerdeJSON::decode<Answer>(answer.body);
    } catch (const json::DecodingError& error) {
        throw ScribeError::parse(std::string(what), json::describeDecodingError(error), answer.requestID());
    }
}

RawTranscript ScribeClient::transcribe(const std::filesystem::path& audio, const TranscribeRequest& transcribeRequest,
                                       std::stop_token stop) const {
    // The form is put together once and the same request serves all attempts; only the check of
    // the audio file is repeated before each.
    HTTPRequest upload = request("POST", "/v1/speech-to-text", {},
                                 HTTPBody::multipart(uploadForm(audio, transcribeRequest)), uploadTimeout_);
    HTTPResponse answer = send(
        upload, [&] { checkReadable(audio); }, stop);
    return {std::move(answer.body), answer.requestID()};
}

void ScribeClient::deleteTranscript(std::string_view id, std::stop_token stop) const {
    // Checked before the request is built, because the id is appended to the path as it stands.
    if (!isTranscriptID(id)) {
        throw ScribeError::parse("transcript", "transcription_id has unexpected characters", std::nullopt);
    }
    send(request("DELETE", "/v1/speech-to-text/transcripts/" + std::string(id), {}, HTTPBody::none(), apiTimeout),
         nullptr, stop);
}

Subscription ScribeClient::subscription(std::stop_token stop) const {
    return getJSON<Subscription>("/v1/user/subscription", {}, "subscription", stop);
}

// Despite their names, both "_unix" parameters are sent in milliseconds, the unit in which
// Usage::time is read: an instant 86,400 seconds after 1970 is sent as "86400000".
Usage ScribeClient::usage(std::string_view metric, Timestamp start, Timestamp end, std::stop_token stop) const {
    return getJSON<Usage>("/v1/usage/character-stats",
                          {{"start_unix", millisecondsText(start)},
                           {"end_unix", millisecondsText(end)},
                           {"breakdown_type", "product_type"},
                           {"metric", std::string(metric)},
                           {"aggregation_interval", "hour"}},
                          "usage", stop);
}

Balance ScribeClient::balance(Timestamp now, std::stop_token stop) const {
    return balance(subscription(stop), now, stop);
}

Balance ScribeClient::balance(const Subscription& subscription, Timestamp now, std::stop_token stop) const {
    // Derived just as Balance::estimate derives periodStart, so the usage asked for and the period
    // reported agree.
    const Timestamp start = Balance::periodStartOf(Balance::resetsAtOf(subscription), now);
    std::optional<Usage> credits;
    std::optional<Usage> minutes;
    // The caught error ends with its handler, so a clone is kept for the log line below.
    std::shared_ptr<const Error> failure;
    try {
        credits = usage("credits", start, now, stop);
    } catch (const Error& error) {
        failure = error.clone();
    }
    try {
        minutes = usage("minutes_used", start, now, stop);
    } catch (const Error& error) {
        // The second call is made even if the first failed, but only the first failure is kept and
        // logged.
        if (!failure) failure = error.clone();
    }
    std::optional<UsageTotals> totals;
    // The rate is credits divided by minutes, so one answer without the other is of no use.
    if (credits && minutes) {
        totals = Balance::sumUsage(*credits, *minutes, start);
    } else {
        // The failure is set here: an answer can be missing only if its call threw and the handler
        // stored a clone.
        FailureFields fields = FailureFields::of(*failure);
        Log::scribe.error(
            "usage endpoint failed (status %{public}s, code %{public}s, request id %{public}s); estimating from the "
            "subscription alone",
            fields.status, fields.code, fields.requestID);
    }
    return Balance::estimate(subscription, totals, now);
}

// The subscription call decides whether the key works, and its failure leaves before usage is
// tried.
ScribeClient::KeyCheck ScribeClient::checkKey(Timestamp now, std::stop_token stop) const {
    KeyCheck check{subscription(stop), std::nullopt};
    try {
        // The statistics themselves are dropped; the call is made only to learn whether it
        // succeeds.
        usage("credits", now - Duration::seconds(86'400), now, stop);
    } catch (const ScribeError& error) {
        // This covers every ScribeError, so a network failure of the usage call is also recorded
        // by its code and does not fail the check.
        check.usageRefusedCode = error.code();
    }
    return check;
}

}  // namespace ruvel
