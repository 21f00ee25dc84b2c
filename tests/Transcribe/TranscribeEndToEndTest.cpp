#include <gtest/gtest.h>

#include "Config/Config.h"
#include "Support/FakeElevenLabs.h"
#include "Support/TempDir.h"
#include "Transcribe/TranscribePass.h"
#include "TranscribeFixture.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;

// The program's own configuration, the real libcurl transport and the fake
// ElevenLabs service named by the environment.
TEST(TranscribeEndToEnd, TwoSyncedRecordingsThenAQuotaPause) {
    test::TempDir home;
    FakeElevenLabs service;
    // Has to equal the key in the environment below, since the service checks it.
    service.requireKey("sk_end_to_end_0123");
    const Environment environment{{"RUVEL_HOME", (home / "app").string()},
                                  {"RUVEL_ELEVENLABS_API_BASE", service.base()},
                                  {"ELEVEN_LABS_API_KEY", "sk_end_to_end_0123"}};
    const Config config = Config::load(home.path(), environment);
    std::filesystem::create_directories(config.paths.appSupport);
    const std::filesystem::path archive = config.paths.archive;
    // The two recordings differ in format, Ogg and MP3, and start ten minutes apart.
    const auto first = test::addRecording(archive, "first", "rec-1", "audio.ogg", test::text(test::oggOpusOf(3)),
                                          Timestamp(1'741'000'000, 0));
    const auto second = test::addRecording(archive, "second", "rec-2", "audio.mp3", test::text(test::mp3Of(3)),
                                           Timestamp(1'741'000'600, 0));

    const auto pass = TranscribePass::forConfig(config, nullptr, nullptr, TimeZone::utc());
    // The result may be empty, so this stops the test before it is dereferenced.
    ASSERT_TRUE(pass);
    const WallClock clock = WallClock::system();
    const TranscribePassReport report = pass->run({false, std::nullopt, false, TranscribePass::timeBudget}, clock);
    EXPECT_EQ(report.transcribed, 2);
    EXPECT_FALSE(report.paused);
    for (const LocalRecording& recording : {first, second}) {
        const Manifest manifest = Archive::readManifest(recording.dir);
        ASSERT_TRUE(manifest.transcript) << recording.dir.native();
        // The service's answer is stored byte for byte, next to the rendered transcript.md.
        EXPECT_EQ(test::readFile(recording.dir / ".transcript.json"), FakeElevenLabs::transcriptAnswer());
        EXPECT_TRUE(std::filesystem::is_regular_file(recording.dir / "transcript.md"));
        EXPECT_EQ(manifest.transcript->model, "scribe_v3");
    }
    // Both uploads, their deletions at ElevenLabs, and the balance read at the end.
    EXPECT_EQ(service.requests(FakeElevenLabs::Route::transcribe).size(), 2u);
    EXPECT_EQ(service.requests(FakeElevenLabs::Route::deleteTranscript).size(), 2u);
    EXPECT_TRUE(report.balance);

    test::addRecording(archive, "third", "rec-3", "audio.ogg", test::text(test::oggOpusOf(3)),
                       Timestamp(1'741'001'200, 0));
    // Must be queued before the run: it answers the next upload with status 402 in place of a
    // transcript.
    service.enqueue(FakeElevenLabs::Route::transcribe,
                    test::ScriptedReply::answer(402, FakeElevenLabs::errorAnswer("quota_exceeded")));
    const TranscribePassReport paused = pass->run({false, std::nullopt, false, TranscribePass::timeBudget}, clock);
    EXPECT_EQ(paused.paused, Pause::quota);
    // Just the third recording waits; the two finished ones are not counted again.
    EXPECT_EQ(paused.waiting, 1);
    const std::string state = test::readFile(config.paths.state());
    EXPECT_NE(state.find("\"paused\": \"quota\""), std::string::npos) << state;
    // Readable and writable by the owner alone.
    EXPECT_EQ(test::modeOf(config.paths.state()), 0600u);
}

}  // namespace
}  // namespace ruvel
