/*
 * Checks that Snapshot::load gathers one picture from the files on disk, the configuration and the
 * facts handed in by the app. Each test lays out files under a temporary home and application
 * folder, loads at a fixed moment and compares fields, or the whole snapshot, along with the lines
 * logged under "app". A source that can't be read must lead to its own fallback without disturbing
 * the others. Files and settings have to be in place before load() is called, since the snapshot
 * is taken then.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Plaud/TokenStore.h"
#include "State/StateStore.h"
#include "Status/Snapshot.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;

const Timestamp snapshotNow = *Timestamp::fromRFC3339("2025-03-14T12:00:00Z");
constexpr std::int64_t snapshotObtainedMs = 1'741'780'800'000;  // two days before now: the access token has expired

// The local provider has no entry on purpose: whole maps are compared, so an entry for it in the
// snapshot would fail the tests.
const std::map<ModelProvider, KeyPresence> noKeys{{ModelProvider::elevenlabs, KeyPresence::missing},
                                                  {ModelProvider::anthropic, KeyPresence::missing},
                                                  {ModelProvider::openai, KeyPresence::missing},
                                                  {ModelProvider::openrouter, KeyPresence::missing}};

// Starts from a copy of noKeys, so exactly one provider differs from missing.
std::map<ModelProvider, KeyPresence> keysWith(ModelProvider provider, KeyPresence presence) {
    auto keys = noKeys;
    keys[provider] = presence;
    return keys;
}

// A configuration over a fresh home and application folder inside `root`.
Config configIn(const fs::path& root) { return Config::defaults(root / "home", root / "app"); }

// The moment and the time zone are fixed here, so no result depends on the machine's clock or
// zone.
Snapshot load(const Config& config, const AppFacts& facts = {}) {
    return Snapshot::load(config, snapshotNow, facts, TimeZone::utc());
}

// Members are initialised in the order they are declared, and config takes its paths from temp, so
// temp must stay above it. GoogleTest builds a new fixture for each test, which gives every test
// its own folder, log capture and configuration.
class SnapshotTest : public ::testing::Test {
protected:
    test::TempDir temp;
    test::LogCapture log;
    Config config = configIn(temp.path());

    fs::path app() const { return config.paths.appSupport; }
    // Neither token carries an expiry claim, so both are judged by the time they were obtained,
    // two days before snapshotNow. The access token's one day is over and the refresh token's week
    // has five days left, which gives AccessExpired.
    void saveTokens() const {
        TokenStore(config.paths.tokens()).save(TokenSet{"access-1", "refresh-1", "bearer", snapshotObtainedMs});
    }
};

TEST_F(SnapshotTest, NothingOnDiskGivesTheEmptyPictureAndNoLine) {
    const Snapshot snapshot = load(config);
    // Starts from a default Snapshot and sets what an empty disk changes, so any other field that
    // load() fills would fail the comparison.
    Snapshot expected;
    expected.takenAt = snapshotNow;
    expected.session = {SessionState::NotLoggedIn{}};
    // Transcription and processing are both on in the default configuration; no file is needed for
    // that.
    expected.transcriptionEnabled = true;
    expected.modelKeys = noKeys;
    expected.processingEnabled = true;
    EXPECT_EQ(snapshot, expected);
    EXPECT_TRUE(log.lines("app").empty());
}

TEST_F(SnapshotTest, EachUnreadableSourceHasItsFallbackAndAtMostOneLine) {
    // One broken or valid source and what the snapshot should show for it. make runs once the
    // row's configuration exists, because the paths to write to depend on it, and lines is the
    // exact list of log lines expected.
    struct Row {
        const char* name;
        std::function<void(const Config&)> make;
        SessionState session;
        std::map<ModelProvider, KeyPresence> keys;
        bool archiveUnreadable = false;
        std::vector<std::string> lines;
    };
    const auto file = [](const char* name, std::string content) {
        // The returned function runs after this helper has ended, so it must hold name and content
        // by value.
        return [=](const Config& c) { test::writeFile(c.paths.appSupport / name, content); };
    };
    // Puts a folder where a file is expected: the path exists, but reading it as a file fails.
    const auto folder = [](const char* name) {
        return [=](const Config& c) { fs::create_directories(c.paths.appSupport / name); };
    };
    const SessionState notLoggedIn{SessionState::NotLoggedIn{}};
    const SessionState unreadable{SessionState::Unreadable{}};
    // A bad state file leaves no line under "app", while a bad token file, key file or archive
    // leaves exactly one. The corrupt token file is valid JSON that lacks the refresh token. The
    // bytes FF and FE never occur in UTF-8, so that key isn't text, and the key "sk two words" is
    // rejected though it can be read. The valid key file ends in a line feed and still counts as
    // present.
    const std::vector<Row> rows{
        {"state file unreadable", folder("state.json"), notLoggedIn, noKeys, false, {}},
        {"state file undecodable", file("state.json", "{\"last_run\": 7"), notLoggedIn, noKeys, false, {}},
        {"token file corrupt",
         file("tokens.json", "{\"access_token\": \"a\"}"),
         unreadable,
         noKeys,
         false,
         {"token file unreadable"}},
        {"token file a folder", folder("tokens.json"), unreadable, noKeys, false, {"token file unreadable"}},
        {"key file a folder",
         folder("anthropic.key"),
         notLoggedIn,
         keysWith(ModelProvider::anthropic, KeyPresence::unreadable),
         false,
         {"anthropic.key key file unreadable"}},
        {"key file not text",
         file("openrouter.key", "sk-\xff\xfe"),
         notLoggedIn,
         keysWith(ModelProvider::openrouter, KeyPresence::unreadable),
         false,
         {"openrouter.key key file unreadable"}},
        {"key file with an invalid key",
         file("openai.key", "sk two words\n"),
         notLoggedIn,
         keysWith(ModelProvider::openai, KeyPresence::unreadable),
         false,
         {"openai.key key file unreadable"}},
        {"ElevenLabs key file a folder",
         folder("elevenlabs.key"),
         notLoggedIn,
         keysWith(ModelProvider::elevenlabs, KeyPresence::unreadable),
         false,
         {"elevenlabs.key key file unreadable"}},
        {"a valid key file",
         file("openai.key", "sk-test-key\n"),
         notLoggedIn,
         keysWith(ModelProvider::openai, KeyPresence::file),
         false,
         {}},
        {"archive unscannable",
         [](const Config& c) { test::writeFile(c.paths.archive, "not a folder"); },
         notLoggedIn,
         noKeys,
         true,
         {"archive unreadable"}},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a home and application folder of its own, row-0, row-1 and so on, so a
        // broken file from one row can't affect the next.
        const Config rowConfig = configIn(temp / ("row-" + std::to_string(index++)));
        row.make(rowConfig);
        // A new capture per row keeps lines from earlier rows out of the comparison.
        test::LogCapture captured;
        const Snapshot snapshot = load(rowConfig);
        EXPECT_EQ(snapshot.session, row.session);
        EXPECT_EQ(snapshot.modelKeys, row.keys);
        EXPECT_EQ(snapshot.archive.unreadable, row.archiveUnreadable);
        // These three come from the state file, and no row has a readable one, so they stay empty
        // throughout, also in the rows where the state file itself is broken.
        EXPECT_EQ(snapshot.lastRun, std::nullopt);
        EXPECT_EQ(snapshot.pause, std::nullopt);
        EXPECT_TRUE(snapshot.processingPaused.empty());
        EXPECT_EQ(captured.lines("app"), row.lines);
    }
}

TEST_F(SnapshotTest, AnElevenLabsKeyInTheEnvironmentLeavesItsFileUnread) {
    // A folder at this path would give KeyPresence::unreadable and a log line if it were read, as
    // the table above shows. Getting environment and no line therefore proves that the file was
    // left alone.
    fs::create_directories(app() / "elevenlabs.key");
    config.elevenLabsEnvKey = APIKey::parsing("xi-environment-key");
    const Snapshot snapshot = load(config);
    EXPECT_EQ(snapshot.modelKeys, keysWith(ModelProvider::elevenlabs, KeyPresence::environment));
    EXPECT_TRUE(log.lines("app").empty());
}

TEST_F(SnapshotTest, AnArchiveThatCannotBeScannedLeavesTheRestFilled) {
    // A plain file at the archive's path makes the scan fail, unlike a missing archive, which
    // counts as empty.
    test::writeFile(config.paths.archive, "a file where the archive folder should be");
    saveTokens();
    test::writeFile(app() / "openai.key", "sk-test-key\n");
    AppState state;
    state.lastRun =
        RunSummary{snapshotNow - Duration::seconds(600), snapshotNow - Duration::seconds(540), {}, {}, 0, std::nullopt};
    StateStore(config.paths.state()).save(state);
    // The values are positional: the first two are notificationsAllowed and legacyAgentPresent,
    // then the login item, the live balance and the capture permissions.
    const AppFacts facts{true, true, LoginItemState::enabled, std::nullopt, {}};

    const Snapshot snapshot = load(config, facts);
    // Only the flag is set, so the comparison also requires every count to stay at its default
    // after a failed scan.
    ArchiveCounts unreadable;
    unreadable.unreadable = true;
    EXPECT_EQ(snapshot.archive, unreadable);
    EXPECT_TRUE(snapshot.archive.hasProblem());
    EXPECT_EQ(log.lines("app"), std::vector<std::string>{"archive unreadable"});
    // The checks from here on cover the token file, a key file, the state file and the app's
    // facts, none of which may be lost because the archive failed.
    EXPECT_TRUE(snapshot.session.isLoggedIn());
    EXPECT_EQ(snapshot.modelKey(ModelProvider::openai), KeyPresence::file);
    EXPECT_EQ(snapshot.lastRun, LastRunInfo::of(*state.lastRun));
    EXPECT_EQ(snapshot.notificationsAllowed, true);
    EXPECT_TRUE(snapshot.legacyAgentPresent);
    EXPECT_EQ(snapshot.loginItem, LoginItemState::enabled);
}

TEST_F(SnapshotTest, EveryFieldFromItsSource) {
    // A path inside the home's Documents folder is what makes protectedLocation "Documents" below.
    config.paths.archive = config.paths.userHome / "Documents" / "Plaud";
    config.settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen3"};
    saveTokens();
    AppState state;
    state.lastRun = RunSummary{snapshotNow - Duration::seconds(600),
                               snapshotNow - Duration::seconds(540),
                               {{"trashed", 1}},
                               {{"r1", "timeout"}},
                               4,
                               "1 download failed"};
    // Transcription has a single pause with its time, an hour before now; processing pauses are
    // kept per provider, as the anthropic one below.
    state.transcription.pause(Pause::quota, snapshotNow - Duration::seconds(3600));
    state.transcription.balance = BalanceSnapshot{0.5, snapshotNow - Duration::seconds(60), std::nullopt};
    state.transcription.retranscribe = {"r1"};
    state.processing.pause(ModelProvider::anthropic, Pause::key);
    StateStore(config.paths.state()).save(state);
    Manifest m = Manifest::fresh("r1", "Meeting", snapshotNow - Duration::seconds(86'400), 60'000, snapshotNow);
    // Only the folder and its manifest are created, no audio, so r1 counts both as a recording and
    // as one without audio.
    Archive(config.paths.archive, TimeZone::utc()).createFolder(m);
    CapturePermissions permissions;
    // The two permissions differ, so swapping them on the way into the snapshot would be noticed.
    permissions.microphone = PermissionState::denied;
    permissions.systemAudio = PermissionState::allowed;
    const AppFacts facts{false, false, LoginItemState::requiresApproval, std::nullopt, permissions};

    const Snapshot snapshot = load(config, facts);
    // Built up from a default Snapshot: a field that isn't set below must come out of load() at
    // its default. A field added to Snapshot that load() fills from these sources needs a line
    // here too.
    Snapshot expected;
    expected.takenAt = snapshotNow;
    expected.lastRun = LastRunInfo::of(*state.lastRun);
    // r1 is also listed for retranscription in the state, yet only these two counts are expected
    // to change.
    expected.archive.recordings = 1;
    expected.archive.withoutAudio = 1;
    expected.session = SessionState::of(TokenSet{"access-1", "refresh-1", "bearer", snapshotObtainedMs}, snapshotNow);
    expected.transcriptionEnabled = true;
    expected.modelKeys = noKeys;
    expected.processingEnabled = true;
    expected.cleanupModel = config.settings.processing.cleanupModel;
    expected.summaryModel = config.settings.processing.summaryModel;
    expected.processingPaused = {{ModelProvider::anthropic, Pause::key}};
    expected.pause = Pause::quota;
    expected.pausedAt = snapshotNow - Duration::seconds(3600);
    expected.balance = BalanceInfo::of(*state.transcription.balance);
    expected.protectedLocation = "Documents";
    // False is an answer from the app and differs from an empty optional, which means the app gave
    // none.
    expected.notificationsAllowed = false;
    expected.loginItem = LoginItemState::requiresApproval;
    expected.capturePermissions = permissions;
    EXPECT_EQ(snapshot, expected);
    // The expected session came from SessionState::of itself, so this check fixes which case it
    // has to be.
    EXPECT_TRUE(std::holds_alternative<SessionState::AccessExpired>(snapshot.session.value));
    EXPECT_TRUE(log.lines("app").empty());
}

TEST_F(SnapshotTest, BalanceAndSpeechModelByEngine) {
    AppState state;
    state.transcription.balance = BalanceSnapshot{3.0, snapshotNow - Duration::seconds(60), std::nullopt};
    StateStore(config.paths.state()).save(state);
    // The expected status comes from the same model and folder that every case uses, because the
    // loop changes only the engine and the switch.
    const SpeechModelStatus speech =
        SpeechModelStatus::of(config.transcription().localModel, SpeechModelFolder(config.paths.models()));
    struct Case {
        ModelProvider engine;
        bool enabled;
        bool balance;
        bool speechModel;
    };
    // The stored balance shows for ElevenLabs whether transcription is on or off, and for no other
    // engine. The speech model shows for OpenAI and local only while transcription is on, and
    // never for ElevenLabs.
    const std::vector<Case> cases{
        {ModelProvider::elevenlabs, false, true, false}, {ModelProvider::elevenlabs, true, true, false},
        {ModelProvider::openai, true, false, true},      {ModelProvider::openai, false, false, false},
        {ModelProvider::local, false, false, false},     {ModelProvider::local, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.engine)) + (c.enabled ? " on" : " off"));
        // Works on a copy, so the engine and switch of one case don't carry over, while the paths
        // still lead to the state file saved above.
        Config engineConfig = config;
        engineConfig.settings.transcription.engine = c.engine;
        engineConfig.settings.transcription.enabled = c.enabled;
        const Snapshot snapshot = load(engineConfig);
        EXPECT_EQ(snapshot.balance.has_value(), c.balance);
        if (c.balance) {
            EXPECT_EQ(snapshot.balance, BalanceInfo::of(*state.transcription.balance));
        }
        EXPECT_EQ(snapshot.speechModel, c.speechModel ? std::optional(speech) : std::nullopt);
    }
    // A live reading older than the stored one: the stored one shows.
    Balance balance;
    // Nine hours can't be mistaken for the stored 3.0. The live reading is 120 seconds old and the
    // stored one 60, so the stored one wins.
    balance.hours = 9;
    const AppFacts facts{std::nullopt,
                         false,
                         LoginItemState::unknown,
                         LiveBalance{balance, snapshotNow - Duration::seconds(120), 1u, 2u},
                         {}};
    EXPECT_EQ(load(config, facts).balance, BalanceInfo::of(*state.transcription.balance));
}

TEST_F(SnapshotTest, TheLocalServerNeedsNoKeyAndHasNoEntry) {
    test::writeFile(app() / "openai.key", "sk-test-key\n");
    config.elevenLabsEnvKey = APIKey::parsing("xi-environment-key");
    const Snapshot snapshot = load(config);
    EXPECT_FALSE(snapshot.modelKeys.contains(ModelProvider::local));
    // Asking for a provider without an entry answers missing, yet the local server is ready all
    // the same, so readiness can't be read from modelKey alone.
    EXPECT_EQ(snapshot.modelKey(ModelProvider::local), KeyPresence::missing);
    EXPECT_TRUE(snapshot.modelReady(ModelProvider::local));
    EXPECT_FALSE(snapshot.modelReady(ModelProvider::anthropic));
    // ElevenLabs is ready through the environment, OpenAI through its key file and local without a
    // key; Anthropic has neither and is left out.
    EXPECT_EQ(snapshot.readyProviders(),
              (std::set<ModelProvider>{ModelProvider::elevenlabs, ModelProvider::openai, ModelProvider::local}));
    // A default Snapshot has been given no keys, so local alone is ready.
    EXPECT_TRUE(Snapshot{}.readyProviders() == std::set<ModelProvider>{ModelProvider::local});
}

}  // namespace
}  // namespace ruvel
