/*
 * Plays a transcription service for tests: the constructor hands the scripted server a handler for
 * POST on the transcription path, and that handler, answer(), picks a canned body or an error from
 * the key, the form and the refusals set so far. The refusal flags and the request counter are
 * shared between the test and the handler under one mutex. Uploads are not stored here; uploads()
 * fetches the server's records and takes their forms apart anew at each call.
 */
#include "Support/FakeTranscriptionService.h"

namespace ruvel::test {

std::vector<std::pair<std::string, std::string>> TranscriptionUpload::fields() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const FormPart& part : parts) {
        // A part with a filename, even an empty one, counts as a file and is left out.
        if (!part.filename) out.emplace_back(part.name, part.value);
    }
    return out;
}

std::optional<std::string> TranscriptionUpload::field(std::string_view name) const {
    for (const FormPart& part : parts) {
        if (!part.filename && part.name == name) return part.value;
    }
    return std::nullopt;
}

const FormPart* TranscriptionUpload::file() const {
    for (const FormPart& part : parts) {
        // Both conditions are needed: a text part that is merely named "file" does not count as
        // the audio.
        if (part.filename && part.name == "file") return &part;
    }
    return nullptr;
}

// The speaker goes in right after the end time, before the closing brace that the next literal
// brings: with speakers the first word ends in "end":0.5,"speaker":"A"}, without them in
// "end":0.5}.
std::string FakeTranscriptionService::verboseAnswer(bool withSpeakers) {
    auto speaker = [&](const char* label) {
        return withSpeakers ? std::string(R"(,"speaker":")") + label + "\"" : std::string();
    };
    return R"({"task":"transcribe","language":"english","duration":2.5,"text":"Hello there, friend.","words":[)"
           R"({"word":"Hello","start":0.0,"end":0.5)" +
           speaker("A") +
           "},"
           R"({"word":"there","start":0.6,"end":1.0)" +
           speaker("A") +
           "},"
           R"({"word":"friend","start":1.2,"end":2.0)" +
           speaker("B") + "}]}";
}

std::string FakeTranscriptionService::diarizedAnswer() {
    return R"({"task":"transcribe","duration":2.5,"text":"Hello there, friend.","segments":[)"
           R"({"id":"seg_0","type":"transcript.text.segment","speaker":"A","start":0.0,"end":1.0,"text":"Hello there,"},)"
           R"({"id":"seg_1","type":"transcript.text.segment","speaker":"B","start":1.2,"end":2.0,"text":"friend."}]})";
}

// The texts go into the JSON as they are, so they must hold nothing that needs escaping there,
// such as a double quote or a backslash.
std::string FakeTranscriptionService::errorAnswer(std::string_view message, std::optional<std::string_view> param,
                                                  std::optional<std::string_view> code) {
    // An absent value becomes the bare JSON null, a present one a quoted string.
    auto quotedOrNull = [](std::optional<std::string_view> text) {
        return text ? "\"" + std::string(*text) + "\"" : std::string("null");
    };
    return R"({"error":{"message":")" + std::string(message) + R"(","type":"invalid_request_error","param":)" +
           quotedOrNull(param) + R"(,"code":)" + quotedOrNull(code) + "}}";
}

FakeTranscriptionService::FakeTranscriptionService(std::string key, ScriptedServer::Listen listen)
    : key_(std::move(key)), server_(nullptr, listen) {
    // The handler keeps this object's address, which a copy would not carry over. The server is
    // the last member, so it is built after the key, mutex and flags that the handler reads and is
    // destroyed before them.
    server_.route("POST", std::string(path), [this](const RecordedRequest& request) { return answer(request); });
}

void FakeTranscriptionService::enqueue(ScriptedReply reply) {
    server_.enqueue("POST", std::string(path), std::move(reply));
}

void FakeTranscriptionService::refuseTimes() {
    std::lock_guard lock(mutex_);
    refusesTimes_ = true;
}

void FakeTranscriptionService::refuseDiarizeAndKeyterms() {
    std::lock_guard lock(mutex_);
    refusesDiarize_ = true;
}

std::vector<TranscriptionUpload> FakeTranscriptionService::uploads() const {
    std::vector<TranscriptionUpload> out;
    for (RecordedRequest& request : server_.requests("POST", path)) {
        // The form is read before the request is moved from, since parsing needs its headers and
        // body. The parts own their strings, so they outlive the move.
        std::vector<FormPart> parts = formParts(request);
        out.push_back({std::move(request), std::move(parts)});
    }
    return out;
}

// The order of the checks decides which error wins: the key first, then the form's required parts,
// then the refusals. The lock is held throughout, so a refusal set meanwhile applies from the next
// request on.
ScriptedReply FakeTranscriptionService::answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    // Counted before any check, so refused requests use up an id as well: req_fake_1, then
    // req_fake_2.
    const std::string requestID = "req_fake_" + std::to_string(++served_);
    // A missing header has no value, which is unequal to any string, so it gets the 401 too.
    if (request.headers.value("Authorization") != "Bearer " + key_) {
        return ScriptedReply::answer(401, errorAnswer("Incorrect API key provided.", std::nullopt, "invalid_api_key"),
                                     ScriptedReply::jsonHeaders(requestID));
    }
    const TranscriptionUpload upload{request, formParts(request)};
    if (!upload.file() || !upload.field("model")) {
        return ScriptedReply::answer(400, errorAnswer("Missing file or model.", "file"),
                                     ScriptedReply::jsonHeaders(requestID));
    }
    // A form that names no format is treated as asking for plain "json", which refuseTimes()
    // leaves alone.
    const std::string format = upload.field("response_format").value_or("json");
    if (refusesTimes_ && (format == "verbose_json" || format == "diarized_json")) {
        return ScriptedReply::answer(
            400, errorAnswer("response_format '" + format + "' is not compatible with this model.", "response_format"),
            ScriptedReply::jsonHeaders(requestID));
    }
    // Only the exact text "true" asks for speakers; an absent field or "false" does not, and is
    // not refused either. For "keyterms[]" being present is enough, whatever its value.
    const bool diarize = upload.field("diarize") == "true";
    if (refusesDiarize_ && (diarize || upload.field("keyterms[]"))) {
        return ScriptedReply::answer(400, errorAnswer("Unsupported parameter for this model.", "diarize"),
                                     ScriptedReply::jsonHeaders(requestID));
    }
    if (format == "diarized_json")
        return ScriptedReply::answer(200, diarizedAnswer(), ScriptedReply::jsonHeaders(requestID));
    if (format == "verbose_json")
        return ScriptedReply::answer(200, verboseAnswer(diarize), ScriptedReply::jsonHeaders(requestID));
    // Any format other than the two above ends here, with the text alone.
    return ScriptedReply::answer(200, R"({"text":"Hello there, friend."})", ScriptedReply::jsonHeaders(requestID));
}

}  // namespace ruvel::test
