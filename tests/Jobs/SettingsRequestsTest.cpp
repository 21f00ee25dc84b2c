#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "JSON/SerdeJSON.h"
#include "Jobs/CoordinatorFixture.h"
#include "Plaud/TokenStore.h"
#include "Speech/SpeechModelError.h"
#include "State/StateStore.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"
#include "Support/FakePlaud.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::thrown;

JobReport ended(JobKind kind, std::optional<bool> speechModelLoads, std::map<ModelProvider, bool> servers = {}) {
    JobReport report = JobReport::ending(kind, JobOrigin::user);
    report.speechModelLoads = speechModelLoads;
    report.modelServers = std::move(servers);
    return report;
}

SyncCoordinator::JobBody answering(JobReport report) {
    return [report](const Config&, const SyncCoordinator::Dependencies&, JobOrigin, JobControl&, std::stop_token) {
        return report;
    };
}

class SaveSettings : public test::CoordinatorFixture {
protected:
    std::filesystem::path settingsFile() const { return appFolder() / "settings.json"; }
    std::filesystem::path stateFile() const { return appFolder() / "state.json"; }

    // A coordinator whose last job found the speech model unloadable.
    void failSpeechModel(SyncCoordinator& coordinator) {
        coordinator.perform(JobKind::transcription, JobOrigin::user, answering(ended(JobKind::transcription, false)));
        ASSERT_TRUE(coordinator.speechModelLoadFailed());
    }
};

TEST_F(SaveSettings, TheArchiveFolderIsResolvedThenCheckedThenValidated) {
    struct Case {
        const char* dataDir;
        std::optional<SettingsChangeError> error;
        std::int64_t intervalMinutes = 15;
    };
    const std::vector<Case> cases{
        {"~", std::nullopt},
        {"~/Recordings", std::nullopt},
        {"~/Documents/Plaud", SettingsChangeError::protectedLocation("Documents")},
        {"~/Desktop", SettingsChangeError::protectedLocation("Desktop")},
        // Not the home folder: a relative path, which the validation refuses.
        {"~x", SettingsChangeError::invalid("data_dir must be an absolute path or start with ~/")},
        // The protected place is named before any broken rule.
        {"~/Downloads", SettingsChangeError::protectedLocation("Downloads"), 0},
    };
    for (const Case& c : cases) {
        SyncCoordinator coordinator(baseConfig(), baseDeps());
        Settings settings;
        settings.dataDir = c.dataDir;
        settings.intervalMinutes = c.intervalMinutes;
        const auto error = thrown<SettingsChangeError>([&] { coordinator.saveSettings(settings); });
        EXPECT_EQ(error, c.error) << c.dataDir;
        if (c.error) {
            EXPECT_EQ(coordinator.config(), baseConfig()) << c.dataDir;
            EXPECT_FALSE(std::filesystem::exists(settingsFile())) << c.dataDir;
        } else {
            EXPECT_EQ(coordinator.config().paths.archive, expandTilde(c.dataDir, temp / "home")) << c.dataDir;
            std::filesystem::remove(settingsFile());
        }
    }
}

TEST_F(SaveSettings, AFailedSaveChangesNothing) {
    test::writeFile(settingsFile(), "{}\n");
    test::writeFile(stateFile(), "{}");
    SyncCoordinator coordinator(baseConfig(), baseDeps());
    failSpeechModel(coordinator);

    Settings invalid;
    invalid.intervalMinutes = 0;
    invalid.transcription.engine = ModelProvider::openai;
    EXPECT_EQ(thrown<SettingsChangeError>([&] { coordinator.saveSettings(invalid); }),
              SettingsChangeError::invalid("interval_minutes must be at least 1"));

    // The same change, valid, to a settings file that cannot be written.
    Config unwritable = baseConfig();
    unwritable.paths.settingsFile = appFolder() / "settings-folder";
    std::filesystem::create_directories(unwritable.paths.settingsFile);
    coordinator.update(unwritable);
    Settings valid = invalid;
    valid.intervalMinutes = 30;
    EXPECT_EQ(thrown<SettingsChangeError>([&] { coordinator.saveSettings(valid); }),
              SettingsChangeError::cannotWrite());
    EXPECT_EQ(log.lines("settings"), std::vector<std::string>{"cannot write settings.json"});

    EXPECT_EQ(coordinator.config(), unwritable);
    EXPECT_TRUE(coordinator.speechModelLoadFailed());
    EXPECT_EQ(test::readFile(settingsFile()), "{}\n");
    EXPECT_EQ(test::readFile(stateFile()), "{}");
}

TEST_F(SaveSettings, AnEngineChangeRewritesTheStateAndEndsItsPause) {
    const StateStore store(stateFile());
    AppState paused;
    paused.transcription.pause(Pause::quota, Timestamp(1714550400, 0));
    paused.transcription.retranscribe = {"r1"};
    store.save(paused);
    SyncCoordinator coordinator(baseConfig(), baseDeps());
    failSpeechModel(coordinator);

    Settings settings;
    settings.transcription.engine = ModelProvider::openai;
    settings.transcription.model = "gpt-4o-transcribe";
    const Config saved = coordinator.saveSettings(settings);
    EXPECT_TRUE(saved.settingsFileFound);
    EXPECT_EQ(coordinator.config(), saved);
    EXPECT_EQ(json::SerdeJSON::decode<Settings>(test::readFile(settingsFile())), settings);
    EXPECT_EQ(test::modeOf(settingsFile()), 0644u);
    EXPECT_FALSE(coordinator.speechModelLoadFailed());
    AppState expected = paused;
    expected.transcription.resume();
    EXPECT_EQ(store.load(), expected);
    EXPECT_EQ(log.lines("settings"), std::vector<std::string>{"settings saved"});

    // Not paused: written all the same.
    std::filesystem::remove(stateFile());
    settings.transcription.engine = ModelProvider::elevenlabs;
    coordinator.saveSettings(settings);
    EXPECT_TRUE(std::filesystem::exists(stateFile()));
    EXPECT_EQ(test::modeOf(stateFile()), 0600u);
}

TEST_F(SaveSettings, AnotherOnDeviceModelClearsTheLoadFailureAndLeavesTheState) {
    SyncCoordinator coordinator(baseConfig(), baseDeps());
    failSpeechModel(coordinator);
    EXPECT_TRUE(coordinator.snapshot({}).speechModelLoadFailed);
    Settings settings;
    settings.transcription.localModel = "small";
    coordinator.saveSettings(settings);
    EXPECT_FALSE(coordinator.speechModelLoadFailed());
    EXPECT_FALSE(coordinator.snapshot({}).speechModelLoadFailed);
    EXPECT_FALSE(std::filesystem::exists(stateFile()));

    failSpeechModel(coordinator);
    settings.intervalMinutes = 60;  // nothing about speech
    coordinator.saveSettings(settings);
    EXPECT_TRUE(coordinator.speechModelLoadFailed());
}

class Queries : public test::CoordinatorFixture {
protected:
    test::FakeAnthropic anthropic;
    test::FakeLocalServer local;

    Config config() const {
        Config config = baseConfig();
        config.modelAPIBaseOverrides[ModelProvider::anthropic] = anthropic.base();
        config.settings.processing.localBase = local.base() + "/v1";
        return config;
    }
    // A loopback port nobody listens on.
    static std::string closedBase() {
        std::string base;
        {
            test::ScriptedServer gone;
            base = gone.url("");
        }
        return base;
    }
};

TEST_F(Queries, ModelListFailuresAreTypedAndLogged) {
    SyncCoordinator coordinator(config(), baseDeps());
    EXPECT_EQ(thrown<ModelListError>([&] { coordinator.models(ModelProvider::anthropic, ModelCapability::text); }),
              ModelListError(ModelListError::NoKey{ModelProvider::anthropic}));
    EXPECT_TRUE(anthropic.server.requests().empty());

    std::filesystem::create_directories(appFolder() / "anthropic.key" / "not-a-file");
    EXPECT_EQ(thrown<ModelListError>([&] { coordinator.models(ModelProvider::anthropic, ModelCapability::text); }),
              ModelListError(ModelListError::KeyUnreadable{ModelProvider::anthropic}));

    std::filesystem::remove_all(appFolder() / "anthropic.key");
    test::writeFile(appFolder() / "anthropic.key", "sk-ant-wrong\n");
    const auto rejected =
        thrown<ModelListError>([&] { coordinator.models(ModelProvider::anthropic, ModelCapability::text); });
    ASSERT_TRUE(rejected);
    const auto* provider = std::get_if<ModelListError::Provider>(&rejected->value());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->error.status(), 401);
    EXPECT_EQ(rejected->pickerText(), "Could not load the models");
    EXPECT_EQ(log.lines("models").back(), "cannot list the anthropic models (status 401, code authentication_error)");

    std::stop_source stopped;
    stopped.request_stop();
    test::writeFile(appFolder() / "anthropic.key", std::string(test::FakeAnthropic::key) + "\n");
    EXPECT_EQ(thrown<ModelListError>(
                  [&] { coordinator.models(ModelProvider::anthropic, ModelCapability::text, stopped.get_token()); }),
              ModelListError(ModelListError::Cancelled{}));
}

TEST_F(Queries, ALocalServerThatIsNotRunningIsRememberedUntilItAnswersOrMoves) {
    Config down = config();
    down.settings.processing.localBase = closedBase() + "/v1";
    SyncCoordinator coordinator(down, baseDeps());
    const auto error = thrown<ModelListError>([&] { coordinator.models(ModelProvider::local, ModelCapability::text); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->pickerText(), "The server is not running");
    EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
    const auto picture = coordinator.snapshot({});
    EXPECT_EQ(
        picture.modelServersNotRunning,
        (std::map<ModelProvider, std::string>{{ModelProvider::local, down.modelServerAddress(ModelProvider::local)}}));
    EXPECT_NE(picture.modelServersNotRunning.at(ModelProvider::local).find("127.0.0.1:"), std::string::npos);

    // The server's address changes in the settings: the mark goes.
    Settings moved = down.settings;
    moved.processing.localBase = local.base() + "/v1";
    coordinator.saveSettings(moved);
    EXPECT_TRUE(coordinator.snapshot({}).modelServersNotRunning.empty());

    // Found down by a job, then listed: answered, so the mark goes again.
    coordinator.perform(JobKind::sync, JobOrigin::user,
                        answering(ended(JobKind::sync, std::nullopt, {{ModelProvider::local, false}})));
    EXPECT_FALSE(coordinator.modelServersNotRunning().empty());
    local.setModels({"qwen3", "gemma"});
    EXPECT_EQ(coordinator.models(ModelProvider::local, ModelCapability::text).size(), 2u);
    EXPECT_TRUE(coordinator.modelServersNotRunning().empty());
}

TEST_F(Queries, TheLiveBalanceNeedsAKeyAndNeverFails) {
    test::FakeElevenLabs elevenLabs;
    elevenLabs.requireKey("xi-good-key");
    Config withBase = config();
    withBase.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
    auto deps = baseDeps();
    const Timestamp now(1714550400, 0);
    deps.clock = WallClock::fixed(now);
    {
        SyncCoordinator coordinator(withBase, deps);
        EXPECT_EQ(coordinator.liveBalance(), std::nullopt);
        EXPECT_TRUE(elevenLabs.requests().empty());
    }
    test::writeFile(appFolder() / "elevenlabs.key", "xi-good-key\n");
    SyncCoordinator coordinator(withBase, deps);
    const auto balance = coordinator.liveBalance();
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->checkedAt, now);
    EXPECT_EQ(balance->creditsUsed, 25'000u);
    EXPECT_EQ(balance->creditsLimit, 100'000u);
    EXPECT_EQ(balance->balance.remainingCredits, 75'000);

    test::writeFile(appFolder() / "elevenlabs.key", "xi-revoked-key\n");
    EXPECT_EQ(coordinator.liveBalance(), std::nullopt);
    EXPECT_EQ(log.lines("app").back().rfind("cannot read the balance (status 401, code ", 0), 0u);
}

TEST_F(Queries, TheAccountNameIsTheNicknameWhenItHasText) {
    test::FakePlaud plaud;
    Config withPlaud = config();
    withPlaud.apiBase = plaud.apiBase();
    auto deps = baseDeps();
    auto transport = std::make_shared<CurlTransport>(CurlTransport::api(temp.path()));
    deps.api = transport;
    deps.storage = transport;
    deps.clientOptions = {Duration(), RetryPolicy::immediate, Sleeper::none(), LinkPolicy::allowAny,
                          true,       WallClock::system()};
    SyncCoordinator coordinator(withPlaud, deps);
    EXPECT_EQ(coordinator.nickname(), std::nullopt);  // not signed in
    EXPECT_TRUE(plaud.requests().empty());

    const auto nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    TokenStore(withPlaud.paths.tokens()).save(TokenSet{"access-1", "refresh-1", "bearer", nowMs});
    EXPECT_EQ(coordinator.nickname(), "Ann");
    plaud.setUser(R"({"id":"user-1","nickname":"   "})");
    EXPECT_EQ(coordinator.nickname(), std::nullopt);
    plaud.enqueue("GET", test::FakePlaud::userPath, test::ScriptedReply::answer(500));
    plaud.enqueue("GET", test::FakePlaud::userPath, test::ScriptedReply::answer(500));
    plaud.enqueue("GET", test::FakePlaud::userPath, test::ScriptedReply::answer(500));
    plaud.enqueue("GET", test::FakePlaud::userPath, test::ScriptedReply::answer(500));
    EXPECT_EQ(coordinator.nickname(), std::nullopt);
    EXPECT_EQ(log.lines("plaud").back(), "cannot read the account name");
}

TEST_F(Queries, StopAndCancelDoNotWaitForASnapshot) {
    // The snapshot reads the clock outside the coordinator's lock, right
    // before it loads: its reading (the first) is held there until released.
    // The diagnostics read the clock too, and pass.
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto readings = std::make_shared<std::atomic<int>>(0);
    auto deps = baseDeps();
    deps.clock = WallClock([=] {
        if (readings->fetch_add(1) == 0) {
            entered->set_value();
            released.wait_for(10s);
        }
        return Timestamp(1714550400, 0);
    });
    SyncCoordinator coordinator(config(), deps);

    auto snapshot = std::async(std::launch::async, [&] { return coordinator.snapshot({}); });
    ASSERT_EQ(entered->get_future().wait_for(10s), std::future_status::ready);
    // All of these return while the snapshot is held.
    coordinator.cancel();
    EXPECT_FALSE(coordinator.requestStop(JobKind::sync));
    EXPECT_EQ(coordinator.running(), std::nullopt);
    EXPECT_EQ(coordinator.diagnostics(std::nullopt, LoginItemState::enabled, {}).back(),
              (DiagnosticCheck{DiagnosticCheck::Kind::loginItem, true, "Ruvel starts at login", {}}));
    EXPECT_EQ(snapshot.wait_for(0ms), std::future_status::timeout);
    release.set_value();
    const Snapshot picture = snapshot.get();
    EXPECT_EQ(picture.takenAt, Timestamp(1714550400, 0));
    EXPECT_FALSE(picture.speechModelLoadFailed);
}

class SpeechModels : public test::CoordinatorFixture {
protected:
    // A hub that answers nothing for a while: a download stays under way.
    test::ScriptedServer hub{[](const test::RecordedRequest&) { return test::ScriptedReply::silence(5s); }};

    SyncCoordinator::Dependencies deps() {
        auto deps = baseDeps();
        deps.hubBase = hub.url("");
        return deps;
    }
    std::string modelID() const { return std::string(SpeechModelStatus::defaultModelID); }
};

TEST_F(SpeechModels, OneDownloadAtATimeAndNoRemovalMeanwhile) {
    SyncCoordinator coordinator(baseConfig(), deps());
    std::stop_source cancel;
    auto first = std::async(std::launch::async, [&] {
        return thrown<Cancelled>([&] { coordinator.downloadSpeechModel(modelID(), nullptr, cancel.get_token()); });
    });
    ASSERT_TRUE(hub.waitForRequests(1));
    EXPECT_EQ(thrown<SpeechModelError>([&] { coordinator.downloadSpeechModel(modelID(), nullptr); }),
              SpeechModelError::busy());
    EXPECT_EQ(thrown<SpeechModelError>([&] { coordinator.removeSpeechModels(); }), SpeechModelError::busy());
    cancel.request_stop();
    EXPECT_TRUE(first.get());
    // Over: the flag is down again.
    coordinator.removeSpeechModels();
}

TEST_F(SpeechModels, NoRemovalWhileAJobRunsAndARemovalClearsTheLoadFailure) {
    const auto models = baseConfig().paths.models();
    test::writeFile(models / "model.bin", "weights");
    SyncCoordinator coordinator(baseConfig(), deps());
    coordinator.perform(JobKind::transcription, JobOrigin::user, answering(ended(JobKind::transcription, false)));

    std::promise<void> entered;
    std::promise<void> release;
    auto job = std::async(std::launch::async, [&] {
        return coordinator.perform(
            JobKind::sync, JobOrigin::user,
            [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl&, std::stop_token) {
                entered.set_value();
                release.get_future().wait_for(10s);
                return JobReport::ending(JobKind::sync, origin);
            });
    });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(thrown<SpeechModelError>([&] { coordinator.removeSpeechModels(); }), SpeechModelError::busy());
    EXPECT_TRUE(std::filesystem::exists(models / "model.bin"));
    release.set_value();
    job.get();

    EXPECT_TRUE(coordinator.speechModelLoadFailed());
    coordinator.removeSpeechModels();
    EXPECT_FALSE(std::filesystem::exists(models));
    EXPECT_FALSE(coordinator.speechModelLoadFailed());
    EXPECT_FALSE(coordinator.speechModelStatus(modelID()).canRemove());
}

}  // namespace
}  // namespace ruvel
