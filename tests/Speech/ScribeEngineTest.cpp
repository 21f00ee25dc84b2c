/*
 * Checks that ScribeEngine adds little of its own to ScribeClient: a good answer passes through as
 * received, client errors turn into SpeechError, and cancellation stays Cancelled. The engines
 * talk over HTTP to a fake ElevenLabs service whose queued replies are used before its standard
 * transcript. Each call to engine() builds a new engine on the same service and upload folder.
 */
#include <gtest/gtest.h>

#include "Base/FileSystemError.h"
#include "HTTP/CurlTransport.h"
#include "Speech/ScribeEngine.h"
#include "Speech/SpeechError.h"
#include "Support/FakeElevenLabs.h"
#include "Support/TempDir.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using test::ScriptedReply;
using Route = FakeElevenLabs::Route;

class ScribeEngineTest : public testing::Test {
protected:
    ScribeEngine engine() {
        // With Sleeper::none() a retry would not hold the test up.
        return ScribeEngine(ScribeClient(fake.base(), APIKey::parsing("sk_engine_test"),
                                         std::make_shared<CurlTransport>(CurlTransport::upload(uploads.path())),
                                         ScribeClient::retryPolicy, Sleeper::none(), ScribeClient::uploadTimeout));
    }

    FakeElevenLabs fake;
    test::TempDir folder;
    test::TempDir uploads;
    const TranscribeRequest request{"scribe_v3", "cs", {}, false};
};

TEST_F(ScribeEngineTest, ReturnsTheServicesAnswerUnchanged) {
    test::writeFile(folder / "a.ogg", "OggS");
    RawTranscript raw = engine().transcribe(folder / "a.ogg", request, ProgressReporter::none(), {});
    // The body is compared as text, so parsing it and writing it out again would already count as
    // a change.
    EXPECT_EQ(raw, (RawTranscript{FakeElevenLabs::transcriptAnswer(), "fake-stt"}));
    EXPECT_EQ(raw.parse().transcriptionID, FakeElevenLabs::transcriptionID);
    EXPECT_EQ(engine().hostedProvider(), ModelProvider::elevenlabs);
    EXPECT_NO_THROW(engine().prepare("scribe_v3", {}));
}

TEST_F(ScribeEngineTest, FailuresBecomeSpeechErrorsAndCancellationPassesThrough) {
    test::writeFile(folder / "a.ogg", "OggS");
    fake.enqueue(Route::transcribe,
                 ScriptedReply::answer(401, FakeElevenLabs::errorAnswer("invalid_api_key"), {{"x-request-id", "e-1"}}));
    auto refused = test::thrown<SpeechError>(
        [&] { engine().transcribe(folder / "a.ogg", request, ProgressReporter::none(), {}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), (SpeechFailure{SpeechErrorClass::key, "invalid_api_key", 401, "e-1",
                                                 "ElevenLabs returned HTTP 401 (invalid_api_key) (request id e-1)"}));

    auto missing = test::thrown<SpeechError>(
        [&] { engine().transcribe(folder / "gone.ogg", request, ProgressReporter::none(), {}); });
    ASSERT_TRUE(missing);
    // The system's own message is used for the expected text, since its wording depends on the
    // platform.
    EXPECT_EQ(missing->failure(), (SpeechFailure{SpeechErrorClass::transient, "local_io_error", std::nullopt,
                                                 std::nullopt, "i/o error: open failed: " + systemMessage(ENOENT)}));

    // The audio file exists by now and no failure is queued, so only the stop can end this call.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(engine().transcribe(folder / "a.ogg", request, ProgressReporter::none(), stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace ruvel
