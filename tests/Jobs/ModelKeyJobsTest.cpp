#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Jobs/CoordinatorFixture.h"
#include "State/StateStore.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Problem = JobProblem::Kind;

const std::string goodKey(test::FakeAnthropic::key);

class SaveModelKey : public test::CoordinatorFixture {
protected:
    test::FakeAnthropic anthropic;

    Config config() const {
        Config config = baseConfig();
        config.modelAPIBaseOverrides[ModelProvider::anthropic] = anthropic.base();
        return config;
    }
    std::filesystem::path keyFile() const { return appFolder() / "anthropic.key"; }
    std::size_t checks() const { return anthropic.server.requests("GET", "/v1/models").size(); }
};

TEST_F(SaveModelKey, AGoodKeyIsStoredPrivatelyAfterTheProviderAcceptedIt) {
    SyncCoordinator coordinator(config(), baseDeps());
    const auto report = coordinator.saveModelKey(ModelProvider::anthropic, "  " + goodKey + "\n");
    EXPECT_EQ(report, JobReport::ending(JobKind::saveModelKey, JobOrigin::user));
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(test::readFile(keyFile()), goodKey + "\n");  // trimmed
    EXPECT_EQ(test::modeOf(keyFile()), 0600u);
    EXPECT_EQ(log.lines("models"), std::vector<std::string>{"anthropic key stored"});
}

struct Refusal {
    const char* name;
    int status;
    Problem problem;
    std::size_t requests;  // 429 and 5xx are asked once more
    const char* line;
};

class SaveModelKeyRefusals : public SaveModelKey, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SaveModelKeyRefusals, NothingIsStoredAfterAFailedCheck) {
    const Refusal& refusal = GetParam();
    for (std::size_t i = 0; i < refusal.requests; ++i) {
        anthropic.server.enqueue("GET", "/v1/models", test::ScriptedReply::answer(refusal.status, "{}"));
    }
    SyncCoordinator coordinator(config(), baseDeps());
    const auto report = coordinator.saveModelKey(ModelProvider::anthropic, goodKey);
    EXPECT_EQ(report.outcome, Outcome::failure);
    const JobProblem expected = refusal.problem == Problem::keyRejected
                                    ? JobProblem::keyRejected(ModelProvider::anthropic)
                                    : JobProblem(refusal.problem);
    EXPECT_EQ(report.problem, expected);
    EXPECT_EQ(checks(), refusal.requests);
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    EXPECT_EQ(log.lines("models"), std::vector<std::string>{refusal.line});
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveModelKeyRefusals,
                         ::testing::Values(Refusal{"rejected", 401, Problem::keyRejected, 1,
                                                   "anthropic key rejected (code http_401); not stored"},
                                           Refusal{"rateLimited", 429, Problem::keyCheckFailed, 2,
                                                   "cannot check the anthropic key; not stored"},
                                           Refusal{"serverError", 500, Problem::keyCheckFailed, 2,
                                                   "cannot check the anthropic key; not stored"}),
                         [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(SaveModelKey, ACheckThatTimesOutStoresNothing) {
    anthropic.server.enqueue("GET", "/v1/models", test::ScriptedReply::silence(3s));
    auto deps = baseDeps();
    deps.models = std::make_shared<CurlTransport>(Duration::milliseconds(300), Duration::seconds(10),
                                                  CurlTransport::apiAnswerLimit, temp.path());
    SyncCoordinator coordinator(config(), deps);
    const auto report = coordinator.saveModelKey(ModelProvider::anthropic, goodKey);
    EXPECT_EQ(report.problem, JobProblem(Problem::keyCheckFailed));
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
}

TEST_F(SaveModelKey, TextThatIsNoKeyIsRefusedWithoutARequest) {
    SyncCoordinator coordinator(config(), baseDeps());
    for (const std::string typed : {"", " \t\n", "sk-ant fake", "sk-ant-f\xC3\xA4ke", "sk\x01"}) {
        const auto report = coordinator.saveModelKey(ModelProvider::anthropic, typed);
        EXPECT_EQ(report.problem, JobProblem(Problem::invalidKey)) << typed;
        EXPECT_EQ(report.outcome, Outcome::failure);
    }
    EXPECT_EQ(anthropic.server.requests().size(), 0u);
    EXPECT_TRUE(log.lines("models").empty());
}

TEST_F(SaveModelKey, TheLocalServerTakesNoKey) {
    SyncCoordinator coordinator(config(), baseDeps());
    const auto report = coordinator.saveModelKey(ModelProvider::local, goodKey);
    EXPECT_EQ(report.problem, JobProblem(Problem::failed));
    EXPECT_FALSE(std::filesystem::exists(appFolder() / "local.key"));
    EXPECT_EQ(anthropic.server.requests().size(), 0u);
}

TEST_F(SaveModelKey, OnlyThePausesOfARejectedKeyAreLifted) {
    const StateStore store(appFolder() / "state.json");
    const Timestamp then(1714550400, 0);
    AppState before;
    before.transcription.pause(Pause::key, then);
    before.transcription.pauseAlertShown = true;
    before.processing.pause(ModelProvider::anthropic, Pause::key);
    before.processing.markNotified(ModelProvider::anthropic);
    before.processing.pause(ModelProvider::openai, Pause::key);
    store.save(before);

    Config chosen = config();
    chosen.settings.transcription.engine = ModelProvider::anthropic;  // the engine's own pause goes too
    SyncCoordinator coordinator(chosen, baseDeps());
    ASSERT_EQ(coordinator.saveModelKey(ModelProvider::anthropic, goodKey).problem, std::nullopt);
    AppState after = store.load();
    EXPECT_EQ(after.transcription.paused, std::nullopt);
    EXPECT_FALSE(after.transcription.pauseAlertShown);
    EXPECT_FALSE(after.processing.paused.contains(ModelProvider::anthropic));
    EXPECT_TRUE(after.processing.pauseNotified.empty());
    EXPECT_EQ(after.processing.paused.at(ModelProvider::openai), Pause::key);

    // A pause for the balance is no key's fault.
    AppState quota;
    quota.transcription.pause(Pause::quota, then);
    quota.processing.pause(ModelProvider::anthropic, Pause::quota);
    store.save(quota);
    ASSERT_EQ(coordinator.saveModelKey(ModelProvider::anthropic, goodKey).problem, std::nullopt);
    EXPECT_EQ(store.load(), quota);
}

TEST_F(SaveModelKey, ElevenLabsChecksTheKeyWithTheSubscription) {
    test::FakeElevenLabs elevenLabs;
    elevenLabs.requireKey("xi-good-key");
    Config withBase = config();
    withBase.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
    withBase.elevenLabsEnvKey = APIKey::parsing("xi-environment-key");
    SyncCoordinator coordinator(withBase, baseDeps());

    EXPECT_EQ(coordinator.saveModelKey(ModelProvider::elevenlabs, "xi-wrong-key").problem,
              JobProblem::keyRejected(ModelProvider::elevenlabs));
    EXPECT_FALSE(std::filesystem::exists(appFolder() / "elevenlabs.key"));
    // The new key is checked, not the environment's, and lands in its file.
    EXPECT_EQ(coordinator.saveModelKey(ModelProvider::elevenlabs, "xi-good-key").problem, std::nullopt);
    EXPECT_EQ(test::readFile(appFolder() / "elevenlabs.key"), "xi-good-key\n");
}

TEST_F(SaveModelKey, CancellingTheCheckStoresNothing) {
    anthropic.server.enqueue("GET", "/v1/models", test::ScriptedReply::silence(5s));
    SyncCoordinator coordinator(config(), baseDeps());
    std::stop_source caller;
    std::thread canceller([&] {
        anthropic.server.waitForRequests(1);
        caller.request_stop();
    });
    const auto report = coordinator.saveModelKey(ModelProvider::anthropic, goodKey, caller.get_token());
    canceller.join();
    EXPECT_EQ(report.problem, JobProblem(Problem::cancelled));
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
}

TEST_F(SaveModelKey, RemovingAKeyTellsWhetherAFileWasThere) {
    SyncCoordinator coordinator(config(), baseDeps());
    ASSERT_EQ(coordinator.saveModelKey(ModelProvider::anthropic, goodKey).problem, std::nullopt);
    EXPECT_EQ(coordinator.removeModelKey(ModelProvider::anthropic).problem, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    EXPECT_EQ(coordinator.removeModelKey(ModelProvider::anthropic).outcome, Outcome::success);
    EXPECT_EQ(coordinator.removeModelKey(ModelProvider::local).outcome, Outcome::success);
    EXPECT_EQ(log.lines("models"),
              (std::vector<std::string>{"anthropic key stored", "anthropic key removed: true",
                                        "anthropic key removed: false", "local key removed: false"}));
}

TEST_F(SaveModelKey, AKeyFileThatCannotBeDeletedFails) {
    std::filesystem::create_directories(keyFile() / "in-the-way");
    SyncCoordinator coordinator(config(), baseDeps());
    EXPECT_EQ(coordinator.removeModelKey(ModelProvider::anthropic).problem, JobProblem(Problem::failed));
    EXPECT_EQ(log.lines("models"), std::vector<std::string>{"cannot delete the anthropic key file"});
}

}  // namespace
}  // namespace ruvel
