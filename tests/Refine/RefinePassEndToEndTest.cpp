/*
 * Runs a complete pass from settings and environment to renamed folders, with a fake model server
 * answering over HTTP. The fixture writes two recordings and settings.json, and runWithServerAt
 * loads the configuration before it builds and runs the pass. One test has a server that answers,
 * the other an address where nothing listens; both read the outcome from the report and from the
 * archive on disk.
 */
#include <gtest/gtest.h>

#include "Config/SettingsStore.h"
#include "Refine/RefinePass.h"
#include "Support/FakeModelServices.h"
#include "Support/LogCapture.h"
#include "Support/TranscriptArchive.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

// The whole pass through the real HTTP transport against a model server on
// this computer, its address given the way a user gives it: RUVEL_LOCAL_API_BASE.
class ProcessingEndToEnd : public testing::Test {
protected:
    test::TranscriptArchive archive;
    test::TempDir home;
    test::LogCapture log;
    // Built from home, so it must be declared after it.
    const fs::path app = home / "app";

    ProcessingEndToEnd() {
        archive.add("2025-03-14_0930", "first", test::rawTranscript({{"speaker_0", "So um we begin", 0}}));
        archive.add("2025-03-14_1030", "second", test::rawTranscript({{"speaker_1", "Um the budget is fine", 0}}));
        Settings settings;
        settings.dataDir = archive.root.string();
        settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        settings.processing.summaryModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        SettingsStore::write(settings, app / "settings.json", home.path());
    }

    RefinePassReport runWithServerAt(const std::string& base) {
        const Environment environment{
            {"HOME", home.path().string()}, {"RUVEL_HOME", app.string()}, {"RUVEL_LOCAL_API_BASE", base}};
        const Config config = Config::load(home.path(), environment);
        auto pass = RefinePass::forConfig(config, nullptr, TimeZone::utc());
        // A function that returns a value cannot use ASSERT_TRUE, so a missing pass is noted as a
        // failure and an empty report is returned instead of dereferencing it.
        EXPECT_TRUE(pass);
        return pass ? pass->run({}, WallClock::system(), {}) : RefinePassReport{};
    }
};

TEST_F(ProcessingEndToEnd, BothRecordingsAreCleanedSummarisedAndNamed) {
    test::FakeLocalServer server;
    server.setReplier([](const test::SeenGeneration& generation) {
        // The "@@" marker in the cleanup instructions tells the two kinds of request apart.
        if (generation.system.find("@@") != std::string::npos) {
            std::string cleaned = generation.user;
            for (const char* filler : {" um", "Um "}) {
                // Both fillers are three bytes long, hence the fixed 3: "So um we begin" becomes
                // "So we begin".
                for (std::size_t at; (at = cleaned.find(filler)) != std::string::npos;) cleaned.erase(at, 3);
            }
            return cleaned;
        }
        // The first line becomes the title and the folder's suffix, and the text after the blank
        // line becomes summary.md.
        return std::string("Team meeting\n\nWe met and agreed.");
    });

    const RefinePassReport report = runWithServerAt(server.base());

    EXPECT_EQ(report.summaryLine(), "Processing: 2 cleaned, 2 summarised, 0 waiting, 0 failed, 4 requests");
    EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
    for (const char* leaf : {"2025-03-14_0930 Team meeting", "2025-03-14_1030 Team meeting"}) {
        SCOPED_TRACE(leaf);
        const fs::path folder = archive.folder(leaf);
        ASSERT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_regular_file(folder / ".transcript.clean.json"));
        EXPECT_EQ(test::readFile(folder / "summary.md"), "We met and agreed.\n");
        const Manifest manifest = Archive::readManifest(folder);
        EXPECT_EQ(manifest.summary->title, "Team meeting");
        EXPECT_EQ(manifest.summary->folderSuffix, std::optional<CanonicalText>("Team meeting"));
        EXPECT_EQ(manifest.cleanup->provider, "local");
    }
    EXPECT_NE(
        test::readFile(archive.folder("2025-03-14_1030 Team meeting") / "transcript.md").find("the budget is fine"),
        std::string::npos);
    // One model list serves both recordings; the four generations are two steps for each of them.
    EXPECT_EQ(server.server.requests("GET", "/v1/models").size(), 1u);
    EXPECT_EQ(server.server.requests("POST", "/v1/chat/completions").size(), 4u);
    EXPECT_TRUE(fs::exists(app / "state.json"));
}

TEST_F(ProcessingEndToEnd, AServerThatIsNotRunningIsReportedOnce) {
    std::string closed;
    {
        // The server lives just long enough to give an address; once the block ends, nothing
        // listens there and a connection is refused.
        test::ScriptedServer gone;
        closed = gone.url("");
    }
    const RefinePassReport report = runWithServerAt(closed);

    EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
    EXPECT_EQ(report.summaryLine(),
              "Processing: 0 cleaned, 0 summarised, 2 waiting, 0 failed, 0 requests; local not running");
    const auto lines = log.lines("models");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "local: the model server is not running; its steps wait"), 1);
    // A stopped server is not the recording's fault: no failure is stored, and the folder keeps
    // its untitled name.
    EXPECT_FALSE(Archive::readManifest(archive.folder("2025-03-14_0930")).processingError);
}

}  // namespace
}  // namespace ruvel
