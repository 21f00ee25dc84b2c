/*
 * Runs the engine over HTTP against a scripted service and checks both sides of an exchange: the
 * multipart form that arrives, and the transcript or SpeechFailure that comes back. The fixture
 * owns the service, the transport and the list of recorded waits, and the engines it builds share
 * them. Uploads and requests add up through a test, so later checks compare with an earlier count
 * or with a running total. Queued replies answer the next requests in order, and once they are
 * used up the service gives its own transcript. The last test needs no service and looks at the
 * request options alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "HTTP/CurlTransport.h"
#include "Speech/OpenAITranscriptionEngine.h"
#include "Speech/SpeechError.h"
#include "Support/FakeTranscriptionService.h"
#include "Support/FolderNames.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = SpeechErrorClass;
using std::nullopt;
using test::FakeTranscriptionService;
using test::ScriptedReply;
using test::thrown;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* secret = "sk-test-0123456789";

// Keeps the waits the retry policy asks for, without waiting.
struct Waits {
    // Guards the list while the sleeper appends. The tests read the list without it, after the
    // engine call has returned.
    std::mutex mutex;
    std::vector<Duration> waits;
    Sleeper sleeper() {
        // The sleeper holds a pointer to this object, so the object must stay in place for as long
        // as an engine uses it. It returns at once, so a 30 second retry-after costs the test no
        // time.
        return {[this](Duration d, std::stop_token) {
            std::lock_guard lock(mutex);
            waits.push_back(d);
        }};
    }
};

class OpenAIEngineTest : public testing::Test {
protected:
    // The members are ready before this body runs, so the path and its folder exist when the 20
    // bytes are written. UploadLimit relies on that size.
    OpenAIEngineTest() { test::writeFile(audio, "OggS fake opus pages"); }

    // The limit can be set so that a test can go over it with a few bytes instead of 25 MB.
    OpenAITranscriptionEngine engine(P provider, std::string base,
                                     std::int64_t limit = OpenAITranscriptionEngine::uploadLimit) {
        return {provider,
                std::move(base),
                APIKey::parsing(secret),
                transport,
                OpenAITranscriptionEngine::retryPolicy,
                waits.sleeper(),
                CurlTransport::uploadTimeout,
                limit};
    }
    OpenAITranscriptionEngine engine(P provider) { return engine(provider, fake.base()); }

    RawTranscript transcribe(const OpenAITranscriptionEngine& e, TranscribeRequest request,
                             const std::filesystem::path& file) {
        // The empty stop token can never ask for a stop, so cancellation has to be tested by
        // calling the engine directly.
        return e.transcribe(file, request, ProgressReporter::none(), {});
    }
    RawTranscript transcribe(const OpenAITranscriptionEngine& e, TranscribeRequest request) {
        return transcribe(e, std::move(request), audio);
    }
    // Gives nullopt when the transcription succeeds, so a caller must assert the result before
    // reading it. The two checks in here run for all failures the tests provoke through this
    // helper.
    std::optional<SpeechFailure> failure(const OpenAITranscriptionEngine& e, TranscribeRequest request,
                                         const std::filesystem::path& file) {
        auto error = thrown<SpeechError>([&] { transcribe(e, std::move(request), file); });
        if (!error) return nullopt;
        EXPECT_EQ(error->kind(), SpeechError::Kind::failed);
        // The key never reaches an error text.
        EXPECT_EQ(error->description().find(secret), std::string::npos);
        return error->failure();
    }
    std::optional<SpeechFailure> failure(const OpenAITranscriptionEngine& e, TranscribeRequest request) {
        return failure(e, std::move(request), audio);
    }

    // The order of the members matters: the audio path is built from this folder and the transport
    // from uploadFolder, so both folders must be declared before what uses them.
    test::TempDir dir;
    // The upper-case extension is deliberate input: the form must still say audio.ogg and
    // audio/ogg, and the word "recording" must not be sent.
    std::filesystem::path audio = dir / "recording.OGG";
    test::TempDir uploadFolder;
    std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>(CurlTransport::upload(uploadFolder.path()));
    Waits waits;
    // Expects the same key the engine helper sends. RefusedKey uses a different one to get a 401.
    FakeTranscriptionService fake{secret};
};

// Covers the richest form, where one OpenRouter request carries word times, speakers, key terms
// and a language. The diarize field follows from the provider and not from the request's last
// member: OptionsByProviderAndModel passes false there and still expects it.
TEST_F(OpenAIEngineTest, OpenRouterUploadAsksForWordsSpeakersAndKeyTerms) {
    const RawTranscript raw =
        transcribe(engine(P::openrouter), {"openai/whisper-large-v3", "de", {"Ruvel", "Plaud Note"}, true});

    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    EXPECT_EQ(upload.request.method, "POST");
    EXPECT_EQ(upload.request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(upload.request.headers.value("Authorization"), std::string("Bearer ") + secret);
    EXPECT_EQ(upload.request.headers.value("Accept"), "application/json");
    EXPECT_EQ(upload.request.headers.value("User-Agent"), "ruvel/0.1.1");
    const std::string contentType = upload.request.headers.value("Content-Type").value_or("");
    EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary=ruvel-")) << contentType;
    // Only the length of the boundary's tail is fixed, at 36 characters. Its content is left open.
    EXPECT_EQ(contentType.size(), std::string("multipart/form-data; boundary=ruvel-").size() + 36);

    ASSERT_FALSE(upload.parts.empty());
    EXPECT_EQ(upload.parts[0].name, "file");
    EXPECT_EQ(upload.parts[0].filename, "audio.ogg");
    EXPECT_EQ(upload.parts[0].contentType, "audio/ogg");
    EXPECT_EQ(upload.parts[0].value, "OggS fake opus pages");
    // Fields are compared as an ordered list, so their order counts, and two key terms give two
    // keyterms[] entries instead of one joined value. The file part is checked separately above
    // and is not among the fields.
    EXPECT_EQ(upload.fields(), (Fields{{"model", "openai/whisper-large-v3"},
                                       {"response_format", "verbose_json"},
                                       {"timestamp_granularities[]", "word"},
                                       {"diarize", "true"},
                                       {"keyterms[]", "Ruvel"},
                                       {"keyterms[]", "Plaud Note"},
                                       {"language", "de"}}));

    // The service's words with their speakers, in the raw transcript format.
    EXPECT_EQ(raw.requestID, "req_fake_1");
    const TranscriptResponse read = raw.parse();
    // The setting "de" is stored in its three-letter form. It wins over the language the service
    // reports, which is "english".
    EXPECT_EQ(read.languageCode, "deu");
    EXPECT_EQ(read.text, "Hello there, friend.");
    EXPECT_EQ(read.audioDurationSecs, 2.5);
    // Three spoken words and the two spacings between them make five entries, so the spoken words
    // sit at 0, 2 and 4.
    ASSERT_EQ(read.words.size(), 5u);
    EXPECT_EQ(read.words[2].text, "there,");
    EXPECT_EQ(read.words[4].speakerID, "speaker_1");
}

// The recording's audio is sent whole under any name its folder has; the
// name sent is the file's kind only.
TEST_F(OpenAIEngineTest, AudioUnderEveryFolderNameIsSentWhole) {
    for (const test::FolderName& name : test::folderNames) {
        SCOPED_TRACE(name.kind);
        const std::filesystem::path file = dir / name.name / "audio.ogg";
        // The folder's name is part of the content, so sending the file of another round would
        // show up as a wrong value.
        test::writeFile(file, "OggS audio of " + name.name);
        // The service still holds the uploads of earlier rounds, so a round expects exactly one
        // more than this count and reads the last one.
        const std::size_t before = fake.uploads().size();
        transcribe(engine(P::openai), {"whisper-1", nullopt, {}, false}, file);
        const auto uploads = fake.uploads();
        ASSERT_EQ(uploads.size(), before + 1);
        ASSERT_FALSE(uploads.back().parts.empty());
        EXPECT_EQ(uploads.back().parts[0].filename, "audio.ogg");
        EXPECT_EQ(uploads.back().parts[0].value, "OggS audio of " + name.name);
    }
}

// Provider and model together choose the form. The diarized format needs OpenAI and a model name
// containing the diarize model's name: case does not matter and a suffix such as "-2026" is
// allowed. The same model name under Anthropic gets the plain verbose form, and under OpenRouter
// the verbose form with diarize. All cases ask for the key term "Ruvel", but only OpenRouter is
// sent it.
TEST_F(OpenAIEngineTest, OptionsByProviderAndModel) {
    struct Case {
        P provider;
        const char* model;
        Fields fields;  // after "model"
    };
    const Fields verbose{{"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"}};
    const Fields diarized{{"response_format", "diarized_json"}, {"chunking_strategy", "auto"}};
    const Case cases[] = {
        {P::openai, "whisper-1", verbose},
        {P::openai, "gpt-4o-transcribe-diarize", diarized},
        {P::openai, "GPT-4o-Transcribe-DIARIZE-2026", diarized},
        {P::openai, "gpt-4o-transcribe", verbose},
        {P::openrouter,
         "openai/gpt-4o-transcribe-diarize",
         {{"response_format", "verbose_json"},
          {"timestamp_granularities[]", "word"},
          {"diarize", "true"},
          {"keyterms[]", "Ruvel"}}},
        {P::local, "whisper", verbose},
        {P::anthropic, "gpt-4o-transcribe-diarize", verbose},
    };
    for (const Case& c : cases) {
        // The model always leads the form. For whisper-1 the full expectation becomes model,
        // response_format, timestamp_granularities[], with no language because none is set.
        Fields expected{{"model", c.model}};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        const auto before = fake.uploads().size();
        transcribe(engine(c.provider), {c.model, nullopt, {"Ruvel"}, false});
        const auto uploads = fake.uploads();
        ASSERT_EQ(uploads.size(), before + 1) << c.model;
        EXPECT_EQ(uploads.back().fields(), expected) << rawValue(c.provider) << " " << c.model;
    }
}

// The diarized answer must end up in the same word list as the verbose one, with spacings filled
// in. The spacing at index 3 covers the gap from 1.0 to 1.2 between the two speakers and belongs
// to the one who spoke before it.
TEST_F(OpenAIEngineTest, DiarisedAnswerBecomesTheTranscript) {
    const RawTranscript raw = transcribe(engine(P::openai), {"gpt-4o-transcribe-diarize", nullopt, {}, false});
    const TranscriptResponse read = raw.parse();
    // No language was set and none is made up for this answer, unlike the verbose one, where the
    // service's "english" is stored as "eng".
    EXPECT_EQ(read.languageCode, nullopt);
    EXPECT_EQ(read.text, "Hello there, friend.");
    ASSERT_EQ(read.words.size(), 5u);
    EXPECT_EQ(read.words[0], (Word{"Hello", WordKind::word, nullopt, 0.0, 0.5, "speaker_0"}));
    EXPECT_EQ(read.words[2], (Word{"there,", WordKind::word, nullopt, 0.5, 1.0, "speaker_0"}));
    EXPECT_EQ(read.words[3], (Word{" ", WordKind::spacing, nullopt, 1.0, 1.2, "speaker_0"}));
    EXPECT_EQ(read.words[4], (Word{"friend.", WordKind::word, nullopt, 1.2, 2.0, "speaker_1"}));
}

// The language has two separate outcomes: what the form sends and what the transcript stores. Only
// a setting with a known two-letter code is sent, so "eng" goes out as "en", while "haw", "xx" and
// "english" are left out of the form. A known code is stored in three letters, so "EN" becomes
// "eng" and "zh" becomes "cmn"; an unknown setting is stored as it was written. With no setting
// the service's own language is used.
TEST_F(OpenAIEngineTest, LanguageField) {
    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> sent;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {nullopt, nullopt, "eng"},  // the service's "english"
        {"english", nullopt, "english"},
        {"eng", "en", "eng"},
        {"EN", "en", "eng"},
        {"jw", "jv", "jav"},
        {"zh", "zh", "cmn"},
        {"cmn", "zh", "cmn"},
        {"haw", nullopt, "haw"},
        {"xx", nullopt, "xx"},
    };
    for (const Case& c : cases) {
        const RawTranscript raw = transcribe(engine(P::openai), {"whisper-1", c.setting, {}, false});
        // A nullopt here means that the form has no language field at all, which differs from an
        // empty one.
        EXPECT_EQ(fake.uploads().back().field("language"), c.sent) << c.setting.value_or("none");
        EXPECT_EQ(raw.parse().languageCode, c.stored) << c.setting.value_or("none");
    }
}

// Tests both sides of the boundary: a file of exactly 25,000,000 bytes is uploaded, and one of
// 25,000,001 is refused before a request is made.
TEST_F(OpenAIEngineTest, UploadLimit) {
    const auto limit = OpenAITranscriptionEngine::uploadLimit;
    ASSERT_EQ(limit, 25'000'000);
    const auto exact = dir / "exact.mp3";
    const auto over = dir / "over.mp3";
    for (const auto& [path, size] : {std::pair{exact, limit}, std::pair{over, limit + 1}}) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "ID3", 3, 0), 3);
        // Growing the file this way fills it with zeros up to the wanted size, so only three bytes
        // are written by hand. Those three stay at the front, where the check on the upload looks
        // for them.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }

    auto tooLarge = failure(engine(P::openrouter), {"m", nullopt, {}, false}, over);
    ASSERT_TRUE(tooLarge);
    // Status and request ID are empty because no answer exists: the engine itself refused the
    // file.
    EXPECT_EQ(*tooLarge, (SpeechFailure{C::rejected, "too_large", nullopt, nullopt,
                                        "the audio is larger than the OpenRouter upload limit"}));
    EXPECT_TRUE(fake.requests().empty());

    transcribe(engine(P::openai), {"whisper-1", nullopt, {}, false}, exact);
    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_TRUE(uploads[0].file());
    EXPECT_EQ(uploads[0].file()->value.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(uploads[0].file()->value.substr(0, 3), "ID3");
    EXPECT_EQ(uploads[0].file()->contentType, "audio/mpeg");

    // The limit is the engine's own.
    auto smaller = failure(engine(P::openai, fake.base(), 10), {"whisper-1", nullopt, {}, false});
    // The fixture's audio is 20 bytes, twice the limit of 10 given to this engine.
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->code, "too_large");
    EXPECT_EQ(smaller->description, "the audio is larger than the OpenAI upload limit");
    // Still the one upload of the exact file, so neither refused file reached the service.
    EXPECT_EQ(fake.requests().size(), 1u);
}

// Four kinds of path must give the same local failure without a request. The pipe is the delicate
// one: a plain blocking open for reading waits until a writer comes, and here none ever does, so
// an engine that opened it that way would hang the test.
TEST_F(OpenAIEngineTest, AudioThatCannotBeReadIsNeverSent) {
    const auto fifo = dir / "pipe.ogg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.ogg");
    // The target is never created, so the link exists but leads nowhere.
    std::filesystem::create_symlink(dir / "gone.ogg", dir / "dangling.ogg");
    for (const auto& path : {dir / "missing.ogg", fifo, dir / "folder.ogg", dir / "dangling.ogg"}) {
        auto failed = failure(engine(P::openai), {"whisper-1", nullopt, {}, false}, path);
        ASSERT_TRUE(failed) << path;
        // The text does not name the path, and the class is transient because the fault lies with
        // the local file and not with the service's judgement of it.
        EXPECT_EQ(*failed, (SpeechFailure{C::transient, "local_io_error", nullopt, nullopt,
                                          "i/o error: cannot read the audio file"}))
            << path;
    }
    EXPECT_TRUE(fake.requests().empty());
}

// A 400 from OpenRouter otherwise leads to a second upload without the extras. That upload would
// ask for the same word times, so it could not help here and the first refusal has to be final.
TEST_F(OpenAIEngineTest, ModelWithoutTimesIsNotAskedAgain) {
    // Diarize and key terms are asked for, yet the refusal is about the format.
    fake.refuseTimes();
    auto refused = failure(engine(P::openrouter), {"m", nullopt, {"Ruvel"}, false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (SpeechFailure{C::rejected, "model_gives_no_times", 400, "req_fake_1",
                                       "OpenRouter returned HTTP 400 (model_gives_no_times)"}));
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_TRUE(waits.waits.empty());
}

// The second upload drops diarize and both key terms in one step but keeps the model, the time
// options and the language. The request ID req_fake_2 shows that the transcript comes from that
// second upload.
TEST_F(OpenAIEngineTest, RefusedDiarizeOrKeyTermsAreDroppedOnce) {
    // Must exist before the transcription starts, or the line logged between the two uploads would
    // be missed.
    test::LogCapture log;
    fake.refuseDiarizeAndKeyterms();
    const RawTranscript raw = transcribe(engine(P::openrouter), {"m", "en", {"Ruvel", "Plaud"}, false});
    EXPECT_EQ(raw.requestID, "req_fake_2");
    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].fields(), (Fields{{"model", "m"},
                                           {"response_format", "verbose_json"},
                                           {"timestamp_granularities[]", "word"},
                                           {"language", "en"}}));
    // The audio has to go out whole again, so the second upload cannot carry on from where the
    // first stopped reading.
    EXPECT_EQ(uploads[1].file()->value, "OggS fake opus pages");
    EXPECT_EQ(log.lines("transcribe"),
              std::vector<std::string>{"openrouter refused diarize or keyterms; once more without them"});
    // Without speakers every word is one voice.
    for (const Word& w : raw.parse().words) EXPECT_EQ(w.speakerID, "speaker_0");
}

// The refusal complains about the file and not about an option, yet the engine still tries once
// without the extras. Diarize alone is enough to allow that, as no key terms are given here. The
// second refusal then decides the failure, so its ID req_b is reported and req_a is not.
TEST_F(OpenAIEngineTest, SecondRefusalIsClassifiedWithoutAThirdUpload) {
    const std::string body = FakeTranscriptionService::errorAnswer("Bad audio.", "file");
    fake.enqueue(ScriptedReply::answer(400, body, {{"x-request-id", "req_a"}}));
    fake.enqueue(ScriptedReply::answer(400, body, {{"x-request-id", "req_b"}}));
    auto refused = failure(engine(P::openrouter), {"m", nullopt, {}, false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorClass, C::rejected);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->requestID, "req_b");
    // OpenRouter's text names no code, while the same body from OpenAI in the next test yields
    // invalid_request_error.
    EXPECT_EQ(refused->description, "OpenRouter returned HTTP 400 (request id req_b)");
    const auto uploads = fake.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].field("diarize"), nullopt);
}

// OpenAI is sent neither diarize nor key terms, even when the request lists some. A second upload
// would be identical, so the first 400 is final.
TEST_F(OpenAIEngineTest, RefusalWithNothingToDropIsClassifiedAtOnce) {
    fake.enqueue(ScriptedReply::answer(400, FakeTranscriptionService::errorAnswer("Bad audio.", "file"),
                                       {{"x-request-id", "req_a"}}));
    auto refused = failure(engine(P::openai), {"whisper-1", nullopt, {"ignored for OpenAI"}, false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (SpeechFailure{C::rejected, "invalid_request_error", 400, "req_a",
                                       "OpenAI returned HTTP 400 (invalid_request_error) (request id req_a)"}));
    EXPECT_EQ(fake.requests().size(), 1u);
}

// An upload gets three attempts in all. The first call meets 503, then 429, then the service's
// normal answer, which makes three requests and two waits.
TEST_F(OpenAIEngineTest, BusyAnswersAreRetriedTwiceWithBackOff) {
    fake.enqueue(ScriptedReply::answer(503));
    fake.enqueue(ScriptedReply::answer(429, "", {{"retry-after", "30"}}));
    const RawTranscript raw = transcribe(engine(P::openai), {"whisper-1", nullopt, {}, false});
    EXPECT_EQ(raw.requestID, "req_fake_1");
    EXPECT_EQ(fake.requests().size(), 3u);
    ASSERT_EQ(waits.waits.size(), 2u);
    // The first wait is checked as a range, from 5 seconds up to but not including 7.5. The second
    // must be exactly the 30 seconds named in the retry-after header.
    EXPECT_GE(waits.waits[0], Duration::seconds(5));
    EXPECT_LT(waits.waits[0], Duration::milliseconds(7500));
    EXPECT_EQ(waits.waits[1], Duration::seconds(30));

    // Three busy answers use up the first attempt and both retries, so the failure is built from
    // the last one. With an empty body the code is made from the status, http_502, and the
    // description does not repeat it.
    for (int i = 0; i < 3; ++i) fake.enqueue(ScriptedReply::answer(502, "", {{"x-request-id", "req_busy"}}));
    auto busy = failure(engine(P::openai), {"whisper-1", nullopt, {}, false});
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy, (SpeechFailure{C::transient, "http_502", 502, "req_busy",
                                    "OpenAI returned HTTP 502 (request id req_busy)"}));
    // Three requests from the first call and three from this one.
    EXPECT_EQ(fake.requests().size(), 6u);
}

// A status of 200 does not make an answer a transcript. Text without times is rejected as a fault
// of the model, while a body that cannot be read as a transcription is transient and carries no
// status.
TEST_F(OpenAIEngineTest, AnswersThatAreNotTranscripts) {
    fake.enqueue(ScriptedReply::answer(200, R"({"text":"Hello there."})", {{"x-request-id", "req_t"}}));
    auto noTimes = failure(engine(P::openai), {"gpt-4o-mini-transcribe", nullopt, {}, false});
    ASSERT_TRUE(noTimes);
    EXPECT_EQ(*noTimes, (SpeechFailure{C::rejected, "model_gives_no_times", 200, "req_t",
                                       "OpenAI gave no times (model_gives_no_times)"}));

    // The ID arrives here under request-id instead of x-request-id, and both header names are
    // accepted.
    fake.enqueue(ScriptedReply::answer(200, "<html>gateway</html>", {{"request-id", "req_g"}}));
    auto garbage = failure(engine(P::openrouter), {"m", nullopt, {}, false});
    ASSERT_TRUE(garbage);
    EXPECT_EQ(*garbage, (SpeechFailure{C::transient, "unexpected_response", nullopt, "req_g",
                                       "unexpected transcript response from OpenRouter: not a transcription "
                                       "(request id req_g)"}));

    // Valid JSON of the wrong shape is treated like the HTML above. Without an ID the description
    // simply ends after the reason.
    fake.enqueue(ScriptedReply::answer(200, "[]"));
    auto noID = failure(engine(P::openai), {"whisper-1", nullopt, {}, false});
    ASSERT_TRUE(noID);
    EXPECT_EQ(noID->description, "unexpected transcript response from OpenAI: not a transcription");
    // Each was one upload: neither is retried.
    EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(OpenAIEngineTest, RefusedKey) {
    // Built by hand because the fixture's helper always uses the key the service expects.
    auto refused =
        failure(OpenAITranscriptionEngine(P::openai, fake.base(), APIKey::parsing("sk-other"), transport,
                                          OpenAITranscriptionEngine::retryPolicy, waits.sleeper(),
                                          CurlTransport::uploadTimeout, OpenAITranscriptionEngine::uploadLimit),
                {"whisper-1", nullopt, {}, false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorClass, C::key);
    EXPECT_EQ(refused->code, "invalid_api_key");
    EXPECT_EQ(refused->status, 401);
}

TEST_F(OpenAIEngineTest, BaseURL) {
    // Trailing slashes are dropped: one slash before the path.
    transcribe(engine(P::openai, fake.base() + "//"), {"whisper-1", nullopt, {}, false});
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].target, "/v1/audio/transcriptions");

    // A base that is no URL fails inside the engine's own call. It is reported as a network error,
    // and the service's count of requests stays at one.
    auto invalid = failure(engine(P::openai, "not a base"), {"whisper-1", nullopt, {}, false});
    ASSERT_TRUE(invalid);
    EXPECT_EQ(*invalid, (SpeechFailure{C::transient, "network_error", nullopt, nullopt,
                                       "network error talking to OpenAI: invalid base URL"}));

    // Nothing listens: a connection failure is not retried.
    std::string closed;
    {
        // The server lives only for this block, so its address was real but has no listener by the
        // time the engine uses it.
        test::ScriptedServer gone;
        closed = gone.url("");
    }
    auto unreachable = failure(engine(P::openrouter, closed), {"m", nullopt, {}, false});
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->errorClass, C::transient);
    EXPECT_EQ(unreachable->code, "network_error");
    // An empty list shows that no retry was asked for, although the failure's class is transient.
    EXPECT_TRUE(waits.waits.empty());
    EXPECT_EQ(fake.requests().size(), 1u);
}

// Uses its own service, so the upload is counted there and not on the fixture's one.
TEST_F(OpenAIEngineTest, ServiceOnIPv6Loopback) {
    FakeTranscriptionService v6(secret, test::ScriptedServer::Listen::ipv6);
    const RawTranscript raw = transcribe(engine(P::openai, v6.base()), {"whisper-1", "fr", {}, false});
    EXPECT_EQ(raw.parse().languageCode, "fra");
    EXPECT_EQ(v6.uploads().size(), 1u);
}

// The stop is requested before the call, so the engine has to notice it and throw Cancelled
// itself, not wrap it in a SpeechError that callers would read as a failed transcription.
TEST_F(OpenAIEngineTest, CancelledPassesThrough) {
    std::stop_source stop;
    stop.request_stop();
    const auto e = engine(P::openai);
    EXPECT_THROW(e.transcribe(audio, {"whisper-1", nullopt, {}, false}, ProgressReporter::none(), stop.get_token()),
                 Cancelled);
    EXPECT_EQ(e.hostedProvider(), P::openai);
    EXPECT_EQ(engine(P::openrouter).hostedProvider(), P::openrouter);
}

// Dropping the extras clears the last two members, the diarize flag and the key terms, and leaves
// the first three as they were. The format and the word times must survive, because the second
// upload is built from this result.
TEST(OpenAITranscriptionRequest, WithoutDiarizeOrKeyterms) {
    const auto options = OpenAITranscriptionRequest::options(P::openrouter, "m", {"a", "b"});
    EXPECT_EQ(options, (OpenAITranscriptionRequest{"verbose_json", true, false, true, {"a", "b"}}));
    EXPECT_EQ(options.withoutDiarizeOrKeyterms(), (OpenAITranscriptionRequest{"verbose_json", true, false, false, {}}));
}

}  // namespace
}  // namespace ruvel
