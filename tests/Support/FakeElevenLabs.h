#pragma once
// A fake of the ElevenLabs API on the scripted server, for every test that
// talks to ElevenLabs: speech-to-text uploads, transcript deletion, the
// subscription and the usage statistics, each a route of the server (method
// and path). Every request is recorded (method, target, headers, body bytes).
// Each route answers with the replies queued for it, in order, then with its
// default: a small transcript, an empty 200 for a delete,
// `subscriptionAnswer` and an empty usage answer; any other request gets the
// service's 404. Once a key is required, a request carrying another one gets
// the service's 401 and leaves the queue alone.
//
//   test::FakeElevenLabs fake;
//   fake.enqueue(test::FakeElevenLabs::Route::transcribe, test::ScriptedReply::answer(503));
//   ScribeClient client(fake.base(), key, transport, ...);
//   fake.requests(test::FakeElevenLabs::Route::transcribe).size() == 2

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/FormParts.h"
#include "Support/ScriptedServer.h"

namespace ruvel::test {

class FakeElevenLabs {
public:
    enum class Route { transcribe, deleteTranscript, subscription, usage };

    static constexpr std::string_view transcriptionID = "fake-transcription-1";
    // The default transcript: two words by one speaker, in Czech.
    static std::string transcriptAnswer();
    // A transcript of these words by one speaker, half a second each, a space between two.
    static std::string transcriptAnswer(const std::vector<std::string>& words,
                                        std::string_view speakerID = "speaker_0");
    static std::string subscriptionAnswer(std::uint64_t count = 25'000, std::uint64_t limit = 100'000,
                                          std::optional<std::int64_t> resetUnix = std::nullopt);
    // "time" and "usage" {"STT": values}.
    static std::string usageAnswer(const std::vector<std::int64_t>& times, const std::vector<double>& sttValues);
    // The service's error body: {"detail":{"status":..,"code":..,"message":..}}.
    static std::string errorAnswer(std::string_view code, std::string_view message = "rejected by the fake");

    FakeElevenLabs();
    FakeElevenLabs(const FakeElevenLabs&) = delete;
    FakeElevenLabs& operator=(const FakeElevenLabs&) = delete;

    // "http://127.0.0.1:<port>", to be used as the API base.
    std::string base() const { return server_.url(""); }

    void enqueue(Route route, ScriptedReply reply);
    // From now on only this "xi-api-key" is accepted.
    void requireKey(std::string key);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::vector<RecordedRequest> requests(Route route) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return server_.waitForRequests(count, limit);
    }

private:
    ScriptedReply answer(Route route, const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::array<std::deque<ScriptedReply>, 4> queues_;
    std::optional<std::string> requiredKey_;
    ScriptedServer server_;
};

}  // namespace ruvel::test
