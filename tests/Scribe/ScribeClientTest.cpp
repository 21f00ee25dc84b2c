/*
 * Drives a ScribeClient over real HTTP against a fake service in the same process and checks both
 * ends: what arrived there, and what the caller got back or caught. Replies queued with
 * `fake.enqueue` are used up in order per route, and once a queue is empty the fake gives its
 * normal answer. `fake.requests()` holds what reached the service while `transport->sent()` holds
 * what the client handed to its transport, so a difference between the two shows how far a call
 * got. Both lists grow through a test, which is why counts are compared at chosen points. Retry
 * waits are recorded rather than slept, and the same hook lets a test change the disk between two
 * attempts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Base/FileSystemError.h"
#include "Scribe/ScribeError.h"
#include "ScribeFixture.h"
#include "Support/FolderNames.h"
#include "Support/LogCapture.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using test::FormPart;
using test::ScriptedReply;
using test::thrown;
using Route = FakeElevenLabs::Route;
using std::nullopt;

class ScribeClientTest : public test::ScribeFixture {};

// The two requests cover both ends of the optional fields. The members are the model, the language
// code, the key terms and the speaker library switch, as the form expected in the first upload
// test shows.
const TranscribeRequest fullRequest{"scribe_v3", "cs", {"Ruvel", "Plaud Note", "ElevenLabs"}, true};
const TranscribeRequest plainRequest{"scribe_v2", nullopt, {}, false};

// Gives an empty string when the header is missing or names another type. The length test in
// `isUUIDBoundary` then turns that down, so callers need no separate check.
std::string boundaryOf(const test::RecordedRequest& request) {
    std::string type = request.headers.value("Content-Type").value_or("");
    std::string prefix = "multipart/form-data; boundary=";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : "";
}

// "ruvel-" and a version 4 UUID in upper case.
bool isUUIDBoundary(std::string_view boundary) {
    // In the shape, X stands for any upper case hex digit and Y for the variant digit, one of 8,
    // 9, A or B. Every other character, the version digit 4 included, must match as it stands.
    const std::string_view shape = "ruvel-XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX";
    if (boundary.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = boundary[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (shape[i] == 'X'   ? !hex
            : shape[i] == 'Y' ? std::string_view("89AB").find(c) == std::string_view::npos
                              : c != shape[i]) {
            return false;
        }
    }
    return true;
}

// Order and duplicates are kept, so a comparison with the result also checks the sequence of the
// parts.
std::vector<std::string> partNames(const test::RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& part : test::formParts(request)) names.push_back(part.name);
    return names;
}

// Compares the body byte for byte, so any change to part order, header spelling or line ends shows
// up here. The audio begins with seven bytes given with an explicit length, because the NUL among
// them would otherwise end the string after "OggS". A client that treated the file as text would
// cut or alter it.
TEST_F(ScribeClientTest, UploadSendsTheAudioAndTheFieldsAsOneForm) {
    // Binary audio with a line break and something that looks like a boundary.
    const std::string bytes = std::string("OggS\0\x01\xff", 7) + "\r\n--ruvel-\r\n" + std::string(3000, 'a');
    auto file = audio("talk.ogg", bytes);

    RawTranscript raw = client().transcribe(file, fullRequest);

    EXPECT_EQ(raw.body, FakeElevenLabs::transcriptAnswer());
    EXPECT_EQ(raw.requestID, "fake-stt");
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/speech-to-text");
    // EXPECT_TRUE on the comparison keeps the key itself out of the failure output; EXPECT_EQ
    // would print both values.
    EXPECT_TRUE(request.headers.value("xi-api-key") == std::string(keyText)) << "the key header is not the key";
    EXPECT_EQ(request.headers.value("Accept"), "application/json");
    EXPECT_EQ(request.headers.value("User-Agent"), "ruvel/0.1.1");

    const std::string boundary = boundaryOf(request);
    EXPECT_TRUE(isUUIDBoundary(boundary)) << boundary;
    // Builds one text part as the client should write it: a disposition header, an empty line and
    // the value, with no content type. Only the file part carries a type.
    auto field = [&](const std::string& name, const std::string& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // The file comes first and is called "audio.ogg" although it is "talk.ogg" on disk, so the
    // user's own file name stays local. Each key term is a part of its own under the same name, in
    // the order of the request, and the last boundary ends in two extra dashes.
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.ogg\"\r\n" +
        "Content-Type: audio/ogg\r\n\r\n" + bytes + "\r\n" + field("model_id", "scribe_v3") + field("diarize", "true") +
        field("timestamps_granularity", "word") + field("tag_audio_events", "false") + field("language_code", "cs") +
        field("use_speaker_library", "true") + field("keyterms", "Ruvel") + field("keyterms", "Plaud Note") +
        field("keyterms", "ElevenLabs") + "--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);

    // The timeout is a client-side setting that never travels over the wire, so it can only be
    // read from the transport's record.
    ASSERT_EQ(transport->sent().size(), 1u);
    EXPECT_EQ(transport->sent()[0].timeout, ScribeClient::uploadTimeout);
}

// The recording's audio is sent whole under any name its folder has; the
// name sent is the file's kind only.
TEST_F(ScribeClientTest, UploadSendsTheAudioUnderEveryFolderName) {
    for (const test::FolderName& name : test::folderNames) {
        SCOPED_TRACE(name.kind);
        const std::filesystem::path file = audio(name.name + "/audio.ogg", "OggS audio of " + name.name);
        // The fake keeps the requests of earlier rounds, so each round counts from here. The audio
        // text contains the folder name, which would reveal a file taken from the wrong folder.
        const std::size_t before = fake.requests().size();
        client().transcribe(file, plainRequest);
        const auto sent = fake.requests();
        ASSERT_EQ(sent.size(), before + 1);
        const auto parts = test::formParts(sent.back());
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts[0].filename, "audio.ogg");
        EXPECT_EQ(parts[0].value, "OggS audio of " + name.name);
    }
}

// A plain request leaves out `language_code`, `use_speaker_library` and `keyterms` altogether
// instead of sending them empty. The file kind comes from the extension in lower case, so
// "memo.MP3" goes out as "audio.mp3" with type audio/mpeg, and a name without an extension falls
// back to "audio.bin" and application/octet-stream.
TEST_F(ScribeClientTest, UploadLeavesOutWhatTheRequestDoesNotAskFor) {
    client().transcribe(audio("memo.MP3"), plainRequest);
    client().transcribe(audio("memo"), fullRequest);

    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(partNames(sent[0]),
              (std::vector<std::string>{"file", "model_id", "diarize", "timestamps_granularity", "tag_audio_events"}));
    auto parts = test::formParts(sent[0]);
    EXPECT_EQ(parts[0].filename, "audio.mp3");
    EXPECT_EQ(parts[0].contentType, "audio/mpeg");
    EXPECT_EQ(parts[1].value, "scribe_v2");
    parts = test::formParts(sent[1]);
    EXPECT_EQ(parts[0].filename, "audio.bin");
    EXPECT_EQ(parts[0].contentType, "application/octet-stream");
    // Every upload gets a boundary of its own.
    EXPECT_NE(boundaryOf(sent[0]), boundaryOf(sent[1]));
}

// Two 503 answers are queued and the third attempt meets the fake's normal answer, so the call
// succeeds after three requests. Every attempt has to read the file from its start again; one that
// went on from where the last upload stopped would send a short or empty part.
TEST_F(ScribeClientTest, BusyAnswersAreSentAgainTwiceWithTheWholeFileEachTime) {
    const std::string bytes(200'000, 'x');
    auto file = audio("long.opus", bytes);
    fake.enqueue(Route::transcribe, ScriptedReply::answer(503, FakeElevenLabs::errorAnswer("system_busy")));
    fake.enqueue(Route::transcribe, ScriptedReply::answer(503));

    RawTranscript raw = client().transcribe(file, fullRequest);

    EXPECT_EQ(raw.body, FakeElevenLabs::transcriptAnswer());
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& request : sent) {
        auto parts = test::formParts(request);
        ASSERT_FALSE(parts.empty());
        // Comparing inside EXPECT_TRUE avoids printing 200,000 bytes twice when an attempt falls
        // short.
        EXPECT_TRUE(parts[0].value == bytes) << "an attempt did not carry the whole file";
    }
    auto waited = recordedWaits();
    ASSERT_EQ(waited.size(), 2u);
    // The first wait lies from 5 up to but not including 7.5 seconds, and the second is at least
    // 10. Ranges are used instead of exact values, so the test does not depend on one precise
    // delay.
    EXPECT_GE(waited[0], Duration::seconds(5));
    EXPECT_LT(waited[0], Duration::milliseconds(7500));
    EXPECT_GE(waited[1], Duration::seconds(10));
}

// The replies carry the ids r0, r1 and r2, so finding r2 in the error proves that it describes the
// last answer and not the first. With an empty body there is no service code, and the code is made
// from the status: "http_503".
TEST_F(ScribeClientTest, ThreeBusyAnswersFailWithTheLastAfterExactlyThreeRequests) {
    for (int i = 0; i < 3; ++i)
        fake.enqueue(Route::transcribe, ScriptedReply::answer(503, "", {{"x-request-id", "r" + std::to_string(i)}}));

    auto error = thrown<ScribeError>([&] { client().transcribe(audio("a.ogg"), fullRequest); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ScribeError::Kind::api);
    EXPECT_EQ(error->status(), 503);
    EXPECT_EQ(error->errorClass(), ScribeError::Class::transient);
    EXPECT_EQ(error->code(), "http_503");
    EXPECT_EQ(error->requestID(), "r2");
    EXPECT_EQ(fake.requests().size(), 3u);
}

// A connection failure counts as transient by class, yet it is not sent again, so the class alone
// does not decide on a retry. The 400 answer ends its call at once as well.
TEST_F(ScribeClientTest, OtherErrorAnswersAndConnectionFailuresAreNotSentAgain) {
    fake.enqueue(Route::transcribe, ScriptedReply::answer(400, FakeElevenLabs::errorAnswer("invalid_audio")));
    auto rejected = thrown<ScribeError>([&] { client().transcribe(audio("a.ogg"), fullRequest); });
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->errorClass(), ScribeError::Class::rejected);
    EXPECT_EQ(rejected->code(), "invalid_audio");
    EXPECT_EQ(fake.requests().size(), 1u);

    // Nothing listens on port 1 of the loopback interface.
    auto unreachable =
        thrown<ScribeError>([&] { client("http://127.0.0.1:1").transcribe(audio("b.ogg"), fullRequest); });
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->kind(), ScribeError::Kind::network);
    EXPECT_EQ(unreachable->code(), "network_error");
    // One request was answered with 400 and one never reached a server. The transport saw both,
    // with no wait recorded for either.
    EXPECT_EQ(transport->sent().size(), 2u);
    EXPECT_TRUE(recordedWaits().empty());
}

TEST_F(ScribeClientTest, AudioThatCannotBeOpenedFailsWithoutARequest) {
    std::filesystem::create_directory(folder / "folder.ogg");
    // Without this check a failed mkfifo would leave no file behind, and the case would then stop
    // at a missing file instead of testing a pipe.
    ASSERT_EQ(::mkfifo((folder / "pipe.ogg").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string text;
    };
    // Opening a directory for reading succeeds on POSIX systems, so "not a regular file" needs a
    // check of its own and cannot come from errno. Only the missing file gives the system's
    // message.
    const Case cases[] = {
        {"missing.ogg", "i/o error: open failed: " + systemMessage(ENOENT)},
        {"folder.ogg", "i/o error: open failed: not a regular file"},
        // Opening a FIFO for reading would wait for a writer forever.
        {"pipe.ogg", "i/o error: open failed: not a regular file"},
    };
    for (const auto& c : cases) {
        auto error = thrown<ScribeError>([&] { client().transcribe(folder / c.name, fullRequest); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), ScribeError::Kind::io) << c.name;
        EXPECT_EQ(error->description(), c.text);
    }
    // Even the transport was never called, so the file is checked before a request is handed over.
    EXPECT_TRUE(transport->sent().empty());
    EXPECT_TRUE(fake.requests().empty());
}

// The hook removes the file during the wait after the first 503. The second attempt then fails to
// open it, and this local error reaches the caller in place of the 503, with no third attempt.
TEST_F(ScribeClientTest, AudioThatGoesAwayBetweenAttemptsEndsTheRetries) {
    auto file = audio("a.ogg");
    fake.enqueue(Route::transcribe, ScriptedReply::answer(503));
    onWait = [&] { std::filesystem::remove(file); };

    auto error = thrown<ScribeError>([&] { client().transcribe(file, fullRequest); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "i/o error: open failed: " + systemMessage(ENOENT));
    EXPECT_EQ(fake.requests().size(), 1u);
}

// Here the file still exists when the client hands the request to the transport, and the hook
// deletes it before anything goes out. The failure arises inside the transport but must come back
// as kind `io`, not as a network error, since the service has no part in it.
TEST_F(ScribeClientTest, AudioThatGoesAwayWhileTheBodyIsLaidOutIsALocalFileFailure) {
    auto file = audio("a.ogg");
    transport->setHook([&](const HTTPRequest&) { std::filesystem::remove(file); });

    auto error = thrown<ScribeError>([&] { client().transcribe(file, fullRequest); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ScribeError::Kind::io);
    EXPECT_EQ(error->description(), "i/o error: open failed: " + systemMessage(ENOENT));
    EXPECT_TRUE(fake.requests().empty());
}

// The id becomes the last part of the URL path, so an id with a slash, dot, space or percent sign
// could address something else. Letters, digits, underscore and hyphen are accepted, with a length
// from 1 to 128: the longest id here has 128 characters and is sent, the one with 129 is refused.
TEST_F(ScribeClientTest, DeleteSendsOnlyWellFormedTranscriptIDs) {
    const std::string longest(128, 'a');
    client().deleteTranscript("abc_DEF-123");
    client().deleteTranscript(longest);
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].target, "/v1/speech-to-text/transcripts/abc_DEF-123");
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_EQ(sent[1].target, "/v1/speech-to-text/transcripts/" + longest);
    EXPECT_EQ(transport->sent()[0].timeout, ScribeClient::apiTimeout);

    // A refused id is reported as an unexpected transcript response, but it has no request id
    // because no request was made for it.
    for (const std::string& id : {std::string("a/b"), std::string("a.b"), std::string("a b"), std::string(""),
                                  std::string(129, 'a'), std::string("..%2f"), std::string("caf\xc3\xa9")}) {
        auto error = thrown<ScribeError>([&] { client().deleteTranscript(id); });
        ASSERT_TRUE(error) << id;
        EXPECT_EQ(error->description(),
                  "unexpected transcript response from ElevenLabs: transcription_id has unexpected characters");
        EXPECT_EQ(error->requestID(), nullopt);
    }
    // Still the two requests from the start, so none of the refused ids went out.
    EXPECT_EQ(fake.requests().size(), 2u);

    fake.enqueue(Route::deleteTranscript, ScriptedReply::answer(404, FakeElevenLabs::errorAnswer("not_found")));
    auto missing = thrown<ScribeError>([&] { client().deleteTranscript("gone"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status(), 404);
}

// Three suffixes with two calls each give six requests, a subscription at every even index and a
// delete right after it. A slash left on the base would show up as a double slash in the target.
TEST_F(ScribeClientTest, BasesWithTrailingSlashesGiveTheSameRequests) {
    for (const std::string& suffix : {std::string(""), std::string("/"), std::string("///")}) {
        client(fake.base() + suffix).subscription();
        client(fake.base() + suffix).deleteTranscript("t1");
    }
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 6u);
    for (std::size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(sent[i].target, "/v1/user/subscription");
        EXPECT_EQ(sent[i + 1].target, "/v1/speech-to-text/transcripts/t1");
    }
    EXPECT_EQ(client(fake.base() + "//").base(), fake.base());
}

TEST_F(ScribeClientTest, TheLiveClientTalksToTheConfiguredBase) {
    Config config = Config::defaults(folder.path());
    // The configured base may already end in the version path. The client strips "/v1//" down to
    // the bare host, because it adds "/v1" to each target itself and would otherwise ask for
    // "/v1/v1/user/subscription".
    config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = fake.base() + "/v1//";
    ScribeClient live = ScribeClient::live(config, APIKey::parsing(keyText), folder.path());
    EXPECT_EQ(live.base(), fake.base());
    EXPECT_EQ(live.subscription(), (Subscription{"creator", "active", 25'000, 100'000, nullopt}));
    EXPECT_EQ(fake.requests().at(0).target, "/v1/user/subscription");
}

TEST_F(ScribeClientTest, ABaseThatMakesNoURLFailsBeforeAnythingIsSent) {
    // In turn: an empty base, text without a scheme, a scheme other than HTTP, and a space inside
    // the host name.
    for (const std::string base : {"", "not a url", "ftp://example.com", "http://exa mple.com"}) {
        auto error = thrown<ScribeError>([&] { client(base).subscription(); });
        ASSERT_TRUE(error) << base;
        EXPECT_EQ(error->kind(), ScribeError::Kind::network);
        EXPECT_FALSE(error->timeout());
        EXPECT_EQ(error->description(), "network error talking to ElevenLabs: invalid ElevenLabs base URL");
        // The audio file does exist here, so the base is the only thing that can fail. `message()`
        // gives the bare reason, while `description()` above puts the network prefix in front of
        // it.
        error = thrown<ScribeError>([&] { client(base).transcribe(audio("a.ogg"), fullRequest); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), "invalid ElevenLabs base URL");
    }
    EXPECT_TRUE(transport->sent().empty());
}

// Absent and null are not the same for every member. A missing `tier` reads as an empty string but
// a null one is an error, whereas `status` and the reset time may be null. Both counts are
// required and must be whole numbers that are not negative, and unknown members such as `extra`
// are ignored.
TEST_F(ScribeClientTest, SubscriptionAnswersAreReadStrictly) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<Subscription> expected;  // none: unreadable
        // When this stays empty, only the kind, subject, code and request id are checked and the
        // wording is left open.
        std::string failure = {};
    };
    const Case cases[] = {
        {"everything",
         R"({"tier":"pro","status":"active","character_count":5,"character_limit":10,"next_character_count_reset_unix":1700000000,"extra":[1]})",
         Subscription{"pro", "active", 5, 10, 1'700'000'000}},
        {"no tier, null status and reset",
         R"({"status":null,"character_count":0,"character_limit":0,"next_character_count_reset_unix":null})",
         Subscription{"", nullopt, 0, 0, nullopt}},
        {"no limit", R"({"tier":"free","character_count":1})", nullopt, "missing field `character_limit`"},
        {"null tier", R"({"tier":null,"character_count":1,"character_limit":2})", nullopt},
        {"negative count", R"({"character_count":-1,"character_limit":2})", nullopt},
        {"fractional limit", R"({"character_count":1,"character_limit":2.5})", nullopt},
        {"count as text", R"({"character_count":"1","character_limit":2})", nullopt},
        {"reset as text", R"({"character_count":1,"character_limit":2,"next_character_count_reset_unix":"soon"})",
         nullopt},
        {"not an object", R"([1,2])", nullopt},
        {"not JSON", "<html>", nullopt, "invalid JSON"},
    };
    for (const auto& c : cases) {
        // The id arrives in a `request-id` header here and in `x-request-id` in the test with
        // three busy answers, so the client has to read both names.
        fake.enqueue(Route::subscription, ScriptedReply::answer(200, c.body, {{"request-id", "sub-1"}}));
        if (c.expected) {
            EXPECT_EQ(client().subscription(), *c.expected) << c.name;
            continue;
        }
        auto error = thrown<ScribeError>([&] { client().subscription(); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), ScribeError::Kind::parse) << c.name;
        EXPECT_EQ(error->subject(), "subscription");
        EXPECT_EQ(error->requestID(), "sub-1");
        EXPECT_EQ(error->code(), "unexpected_response");
        if (!c.failure.empty()) {
            EXPECT_EQ(error->description(),
                      "unexpected subscription response from ElevenLabs: " + c.failure + " (request id sub-1)");
        }
    }
    EXPECT_EQ(transport->sent().back().timeout, ScribeClient::apiTimeout);
}

// Parts of a millisecond are dropped, not rounded: 1 s and 999,999,999 ns is 1999.999999 ms and
// goes out as 1999.
TEST_F(ScribeClientTest, UsageAsksForTheRangeInWholeMilliseconds) {
    fake.enqueue(Route::usage, ScriptedReply::answer(200, R"({"time":[0,3600000],"usage":{"STT":[1.5,2],"TTS":[]}})"));
    Usage usage = client().usage("credits", Timestamp(1, 999'999'999), Timestamp(1'700'000'000, 123'456'789));

    EXPECT_EQ(usage, (Usage{{0, 3'600'000}, {{"STT", {1.5, 2}}, {"TTS", {}}}}));
    auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target,
              "/v1/usage/character-stats?start_unix=1999&end_unix=1700000000123&breakdown_type=product_type"
              "&metric=credits&aggregation_interval=hour");

    // Nanoseconds count upwards from the seconds even before 1970, so -1 s plus 500,000,000 ns is
    // -500 ms.
    client().usage("minutes_used", Timestamp(-1, 500'000'000), Timestamp(0, 0));
    EXPECT_EQ(fake.requests().back().target,
              "/v1/usage/character-stats?start_unix=-500&end_unix=0&breakdown_type=product_type"
              "&metric=minutes_used&aggregation_interval=hour");

    // A time given as text, a missing `usage` member and a null inside a series each make the
    // whole answer unreadable; no partial result is returned.
    for (const std::string body :
         {R"({"time":["0"],"usage":{}})", R"({"time":[0]})", R"({"time":[0],"usage":{"STT":[null]}})"}) {
        fake.enqueue(Route::usage, ScriptedReply::answer(200, body));
        auto error = thrown<ScribeError>([&] { client().usage("credits", Timestamp(), Timestamp()); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), ScribeError::Kind::parse);
        EXPECT_EQ(error->subject(), "usage");
    }
}

// The fake demands a different key, so the first three calls are refused by the service, while the
// last two fail on the connection and on the base. The log capture has to exist before the first
// call in order to see every line.
TEST_F(ScribeClientTest, TheKeyReachesOnlyItsHeader) {
    test::LogCapture log;
    fake.requireKey("another key");
    std::vector<std::string> texts;
    // A call that does not throw adds no text, so the count of five below also proves that every
    // call failed.
    auto keep = [&](auto&& call) {
        try {
            call();
        } catch (const Error& error) {
            texts.push_back(error.description());
        }
    };
    keep([&] { client().subscription(); });
    keep([&] { client().transcribe(audio("a.ogg"), fullRequest); });
    keep([&] { client().balance(Timestamp(1'700'000'000, 0)); });
    keep([&] { client("http://127.0.0.1:1").subscription(); });
    keep([&] { client("not a url").subscription(); });

    EXPECT_EQ(texts.size(), 5u);
    auto leaks = [](const std::string& text) { return text.find(keyText) != std::string::npos; };
    for (const auto& text : texts) EXPECT_FALSE(leaks(text)) << "an error text carries the key";
    for (const auto& line : log.lines()) EXPECT_FALSE(leaks(line)) << "a log line carries the key";
    for (const auto& record : log.sink().records()) {
        for (const auto& arg : record.args) {
            // `get_if` gives null for arguments that are not strings, and those are passed over.
            auto* text = std::get_if<std::string>(&arg);
            EXPECT_FALSE(text && leaks(*text)) << "a log argument carries the key";
        }
    }
    for (const auto& request : fake.requests()) {
        EXPECT_FALSE(leaks(request.target) || leaks(request.body)) << "the key left its header";
        // Exactly one header field may hold the key, so a request without it fails here just as
        // one with a second copy does.
        int carrying = 0;
        for (const auto& field : request.headers) carrying += leaks(field.value) ? 1 : 0;
        EXPECT_EQ(carrying, 1);
    }
}

// Status 307 and 308 tell a client to repeat the same method and body at the new address, so
// following them would carry the audio and possibly the key to another server. The second server
// would answer 200, but the caller must get the redirect itself as an API error and that server
// must see nothing.
TEST_F(ScribeClientTest, ARedirectIsNotFollowedSoTheKeyStaysWithTheBase) {
    test::ScriptedServer elsewhere([](const test::RecordedRequest&) { return ScriptedReply::answer(200, "{}"); });
    fake.enqueue(Route::subscription,
                 ScriptedReply::answer(307, "", {{"Location", elsewhere.url("/v1/user/subscription")}}));
    fake.enqueue(Route::transcribe,
                 ScriptedReply::answer(308, "", {{"Location", elsewhere.url("/v1/speech-to-text")}}));

    auto redirected = thrown<ScribeError>([&] { client().subscription(); });
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status(), 307);
    redirected = thrown<ScribeError>([&] { client().transcribe(audio("a.ogg"), fullRequest); });
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status(), 308);
    EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace ruvel
