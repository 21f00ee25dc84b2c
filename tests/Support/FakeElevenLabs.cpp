/*
 * Answers requests as the ElevenLabs API would, on top of a scripted server. The constructor binds
 * each Route to a method and path, and a matching request goes to answer(), which checks the key,
 * then takes the route's oldest queued reply, then falls back to a default body. The static
 * functions build those JSON bodies and can equally fill replies that a test queues. mutex_ guards
 * the queues and the required key, so both may be changed while the server runs.
 */
#include "Support/FakeElevenLabs.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "JSON/JSONWriter.h"

namespace ruvel::test {

namespace {

// One row of the route table, used both to register a handler and to filter the recorded requests,
// so the two cannot drift apart.
struct RouteSpec {
    const char* method;
    const char* path;  // a final "*" matches any rest
};

// In the order of FakeElevenLabs::Route.
constexpr std::array<RouteSpec, 4> routes{{
    {"POST", "/v1/speech-to-text"},
    {"DELETE", "/v1/speech-to-text/transcripts/*"},
    {"GET", "/v1/user/subscription"},
    {"GET", "/v1/usage/character-stats"},
}};

// The enum value is the index, so a new Route needs its row at the same place in the table, a
// larger array, one more queue in queues_, and a place in the constructor's list.
const RouteSpec& specOf(FakeElevenLabs::Route route) { return routes[static_cast<std::size_t>(route)]; }

}  // namespace

std::string FakeElevenLabs::transcriptAnswer() {
    return R"({"language_code":"ces","language_probability":0.98,"text":"Dobrý den","words":[)"
           R"({"text":"Dobrý","start":0.1,"end":0.5,"type":"word","speaker_id":"speaker_0","logprob":-0.1},)"
           R"({"text":" ","start":0.5,"end":0.6,"type":"spacing","speaker_id":"speaker_0","logprob":0.0},)"
           R"({"text":"den","start":0.6,"end":0.9,"type":"word","speaker_id":"speaker_0","logprob":-0.2}],)"
           R"("transcription_id":")" +
           std::string(transcriptionID) + R"("})";
}

// Builds the text and the word items side by side while a clock runs on. The words "a" and "b"
// give the text "a b" and three items: "a" from 0.00 to 0.50, the space from 0.50 to 0.60 and "b"
// from 0.60 to 1.10. No words give an empty text and an empty list.
std::string FakeElevenLabs::transcriptAnswer(const std::vector<std::string>& words, std::string_view speakerID) {
    std::string text;
    std::string items;
    double at = 0;
    const auto item = [&](const std::string& itemText, const char* type, double length) {
        char times[48];
        // Ends with the opening quote of the type's value; the type and its closing quote are
        // added below.
        std::snprintf(times, sizeof times, R"(,"start":%.2f,"end":%.2f,"type":")", at, at + length);
        items += items.empty() ? "{\"text\":" : ",{\"text\":";
        // Written through JSONWriter, which adds the quotes and escapes, so words may hold quotes
        // or backslashes.
        json::JSONWriter::writeString(itemText, items);
        items += times + std::string(type) + R"(","speaker_id":)";
        json::JSONWriter::writeString(speakerID, items);
        items += "}";
        at += length;
    };
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
            item(" ", "spacing", 0.1);
        }
        text += word;
        item(word, "word", 0.5);
    }
    std::string answer = R"({"language_code":"ces","language_probability":0.98,"text":)";
    json::JSONWriter::writeString(text, answer);
    return answer + R"(,"words":[)" + items + R"(],"transcription_id":")" + std::string(transcriptionID) + R"("})";
}

std::string FakeElevenLabs::subscriptionAnswer(std::uint64_t count, std::uint64_t limit,
                                               std::optional<std::int64_t> resetUnix) {
    std::string text = R"({"tier":"creator","status":"active","character_count":)" + std::to_string(count) +
                       R"(,"character_limit":)" + std::to_string(limit);
    // Without a reset time the field is left out altogether, not written as null.
    if (resetUnix) text += R"(,"next_character_count_reset_unix":)" + std::to_string(*resetUnix);
    return text + "}";
}

// Times {1, 2} with values {3, 0.5} give {"time":[1,2],"usage":{"STT":[3,0.5]}}. The lengths are
// not compared, so a test can also build an answer whose lists do not match.
std::string FakeElevenLabs::usageAnswer(const std::vector<std::int64_t>& times, const std::vector<double>& sttValues) {
    std::string text = R"({"time":[)";
    for (std::size_t i = 0; i < times.size(); ++i) text += (i ? "," : "") + std::to_string(times[i]);
    text += R"(],"usage":{"STT":[)";
    for (std::size_t i = 0; i < sttValues.size(); ++i) {
        char digits[32];
        // to_chars writes the shortest digits that read back as the same double and ignores the
        // locale, so the decimal sign is always a point.
        auto written = std::to_chars(digits, digits + sizeof digits, sttValues[i]);
        text += (i ? "," : "") + std::string(digits, written.ptr);
    }
    return text + "]}}";
}

// code and message go in unescaped, so pass text that needs no JSON escaping.
std::string FakeElevenLabs::errorAnswer(std::string_view code, std::string_view message) {
    return R"({"detail":{"status":")" + std::string(code) + R"(","code":")" + std::string(code) + R"(","message":")" +
           std::string(message) + R"("}})";
}

FakeElevenLabs::FakeElevenLabs()
    : server_([](const RecordedRequest&) {
          return ScriptedReply::answer(404, errorAnswer("not_found", "no such route"),
                                       ScriptedReply::jsonHeaders("fake-404"));
      }) {
    for (Route route : {Route::transcribe, Route::deleteTranscript, Route::subscription, Route::usage}) {
        // The handler keeps this, so the object must stay where it is, and copying is deleted.
        // server_ is the last member: it is built after the queues and mutex the handlers use, and
        // destroyed before them.
        server_.route(specOf(route).method, specOf(route).path,
                      [this, route](const RecordedRequest& request) { return answer(route, request); });
    }
}

void FakeElevenLabs::enqueue(Route route, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queues_[static_cast<std::size_t>(route)].push_back(std::move(reply));
}

void FakeElevenLabs::requireKey(std::string key) {
    std::lock_guard lock(mutex_);
    requiredKey_ = std::move(key);
}

std::vector<RecordedRequest> FakeElevenLabs::requests(Route route) const {
    return server_.requests(specOf(route).method, specOf(route).path);
}

ScriptedReply FakeElevenLabs::answer(Route route, const RecordedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        // Checked before the queue is touched, so a refused request does not use up a reply meant
        // for an accepted one.
        if (requiredKey_ && request.headers.value("xi-api-key") != requiredKey_) {
            return ScriptedReply::answer(401, errorAnswer("invalid_api_key", "Invalid API key"),
                                         ScriptedReply::jsonHeaders("fake-401"));
        }
        auto& queue = queues_[static_cast<std::size_t>(route)];
        if (!queue.empty()) {
            ScriptedReply reply = std::move(queue.front());
            queue.pop_front();
            return reply;
        }
    }
    // Reached only with an empty queue, and with the lock already released, as the defaults need
    // no shared state.
    switch (route) {
    case Route::transcribe:
        return ScriptedReply::answer(200, transcriptAnswer(), ScriptedReply::jsonHeaders("fake-stt"));
    case Route::deleteTranscript: return ScriptedReply::answer(200, "{}", ScriptedReply::jsonHeaders("fake-delete"));
    case Route::subscription:
        return ScriptedReply::answer(200, subscriptionAnswer(), ScriptedReply::jsonHeaders("fake-subscription"));
    case Route::usage:
        return ScriptedReply::answer(200, R"({"time":[],"usage":{}})", ScriptedReply::jsonHeaders("fake-usage"));
    }
    // Every Route returns above; this covers a value outside the enum.
    return ScriptedReply::answer(500);
}

}  // namespace ruvel::test
