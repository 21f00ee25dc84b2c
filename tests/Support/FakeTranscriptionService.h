#pragma once
// A fake of the OpenAI-style audio transcription endpoint (OpenAI,
// OpenRouter) on the scripted server, for every test that uploads audio for
// transcription: POST "/v1/audio/transcriptions" with a bearer key and a
// multipart form. Every request is recorded (method, target, headers, body
// bytes) and its form taken apart. Each upload is answered by the replies
// queued for it, in order, then as the service would: 401 for another key,
// 400 for a form without a file or a model, 400 when a refusal below is set
// and the form asks for what is refused, else a small transcript in the
// asked format ("verbose_json" words, with speakers when diarize is asked,
// or "diarized_json" segments) with an "x-request-id".
//
//   test::FakeTranscriptionService fake("sk-test");
//   fake.enqueue(test::ScriptedReply::answer(503));
//   OpenAITranscriptionEngine engine(ModelProvider::openai, fake.base(), key, ...);
//   fake.uploads()[0].field("model") == "whisper-1"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/FormParts.h"
#include "Support/ScriptedServer.h"

namespace ruvel::test {

struct TranscriptionUpload {
    RecordedRequest request;
    // Split at the boundary the Content-Type names; empty when the body is
    // not such a form.
    std::vector<FormPart> parts;

    // Names and values of the text parts, in order.
    std::vector<std::pair<std::string, std::string>> fields() const;
    // The value of the first text part of that name.
    std::optional<std::string> field(std::string_view name) const;
    // The part named "file", when it is a file part.
    const FormPart* file() const;
};

class FakeTranscriptionService {
public:
    static constexpr std::string_view path = "/v1/audio/transcriptions";

    // The transcript the service gives by itself, in each format: "Hello
    // there, friend." in 2.5 s, the last word by a second speaker.
    static std::string verboseAnswer(bool withSpeakers);
    static std::string diarizedAnswer();
    // The service's error body: {"error":{"message":..,"type":..,"param":..,"code":..}}.
    static std::string errorAnswer(std::string_view message, std::optional<std::string_view> param = std::nullopt,
                                   std::optional<std::string_view> code = std::nullopt);

    explicit FakeTranscriptionService(std::string key, ScriptedServer::Listen listen = ScriptedServer::Listen::ipv4);
    FakeTranscriptionService(const FakeTranscriptionService&) = delete;
    FakeTranscriptionService& operator=(const FakeTranscriptionService&) = delete;

    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>"), to be used as the API base.
    std::string base() const { return server_.url(""); }

    // The answer to the next upload that has none queued before it.
    void enqueue(ScriptedReply reply);
    // From now on a form asking for "verbose_json" or "diarized_json" gets
    // the 400 of a model that gives no times.
    void refuseTimes();
    // From now on a form with "diarize" or "keyterms[]" gets a 400 about them.
    void refuseDiarizeAndKeyterms();

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    // The recorded uploads to the transcription path, with their forms.
    std::vector<TranscriptionUpload> uploads() const;

private:
    ScriptedReply answer(const RecordedRequest& request);

    std::string key_;
    mutable std::mutex mutex_;
    bool refusesTimes_ = false;
    bool refusesDiarize_ = false;
    int served_ = 0;
    ScriptedServer server_;
};

}  // namespace ruvel::test
