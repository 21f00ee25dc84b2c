#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HTTP/CurlTransport.h"
#include "Models/ModelCatalog.h"
#include "Plaud/LoopbackSockets.h"
#include "Status/DiagnosticsProbes.h"
#include "Support/FakeElevenLabs.h"
#include "Support/FakeModelServices.h"
#include "Support/FakePlaud.h"
#include "Support/LoadingEngine.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using P = ModelProvider;
using test::ScriptedReply;

std::vector<std::string> ids(const ModelListProbeResult& result) {
    std::vector<std::string> list;
    if (const auto* loaded = std::get_if<ModelListProbeResult::Loaded>(&result.value)) {
        for (const auto& model : loaded->models) list.push_back(model.id);
    }
    return list;
}

const ModelListProbeResult failedProbe{ModelListProbeResult::Failed{}};
const ModelListProbeResult notRunning{ModelListProbeResult::NotRunning{}};

// The live probes over libcurl against the fake services, named by the
// RUVEL_*_API_BASE variables as the application reads them, each written
// with trailing slashes; retries do not wait.
class LiveProbes : public ::testing::Test {
protected:
    test::TempDir temp;
    test::FakePlaud plaud;
    test::FakeElevenLabs elevenLabs;
    test::FakeAnthropic anthropic;
    test::FakeLocalServer local;
    const std::string closedBase = "http://127.0.0.1:" + std::to_string(test::freePort());
    std::shared_ptr<Transport> api = std::make_shared<CurlTransport>(CurlTransport::api(temp / "app"));

    static constexpr std::string_view elevenLabsKey = "sk_probe_0123";

    LiveProbes() { elevenLabs.requireKey(std::string(elevenLabsKey)); }

    Config config(const std::string& localBase) const {
        return Config::load(temp / "home", {{"HOME", (temp / "home").string()},
                                            {"RUVEL_HOME", (temp / "app").string()},
                                            {"RUVEL_API_BASE", plaud.apiBase() + "/"},
                                            {"RUVEL_ELEVENLABS_API_BASE", elevenLabs.base() + "/"},
                                            {"RUVEL_ANTHROPIC_API_BASE", anthropic.base() + "///"},
                                            // Any request for these would reach the Anthropic fake and show.
                                            {"RUVEL_OPENAI_API_BASE", anthropic.base()},
                                            {"RUVEL_OPENROUTER_API_BASE", anthropic.base()},
                                            {"RUVEL_LOCAL_API_BASE", localBase}});
    }
    DiagnosticsProbes probes(std::shared_ptr<Transport> models = nullptr,
                             std::shared_ptr<const SpeechEngine> speech = nullptr) const {
        return DiagnosticsProbes::live(config(local.base() + "/"), api, api, std::move(models), std::move(speech),
                                       WallClock::system(), Sleeper::none());
    }
    static APIKey key(std::string_view text) { return APIKey::parsing(text); }
};

TEST_F(LiveProbes, PlaudReachableRefusedOrFailing) {
    const std::int64_t obtained = WallClock::system().now().milliseconds() - 60'000;
    const TokenSet tokens{"access-1", "refresh-1", "bearer", obtained};
    struct Row {
        const char* name;
        std::vector<ScriptedReply> replies;
        PlaudProbeResult result;
        std::size_t requests;
    };
    const std::vector<Row> rows{
        {"200", {}, PlaudProbeResult::reachable, 1},
        {"401", {ScriptedReply::answer(401)}, PlaudProbeResult::notAuthenticated, 1},
        // The standard policy: the first attempt and three retries.
        {"500", std::vector<ScriptedReply>(4, ScriptedReply::answer(500)), PlaudProbeResult::failed, 4},
    };
    const auto plaudProbe = probes().plaud;
    for (const auto& row : rows) {
        const std::size_t before = plaud.requests("GET", test::FakePlaud::userPath).size();
        for (const auto& reply : row.replies) plaud.enqueue("GET", test::FakePlaud::userPath, reply);
        EXPECT_EQ(plaudProbe(tokens), row.result) << row.name;
        EXPECT_EQ(plaud.requests("GET", test::FakePlaud::userPath).size() - before, row.requests) << row.name;
    }
    // A refused token is reported, never refreshed.
    EXPECT_TRUE(plaud.requests("POST", test::FakePlaud::refreshPath).empty());
}

TEST_F(LiveProbes, ElevenLabsBalanceRefusedKeyQuotaAndNoServer) {
    using Route = test::FakeElevenLabs::Route;
    const auto balance = probes().elevenLabs(key(elevenLabsKey));
    const auto* read = std::get_if<Balance>(&balance.value);
    ASSERT_NE(read, nullptr);
    // 75,000 credits left at the default 16.7 credits a minute.
    EXPECT_NEAR(read->hours, 75'000 / 16.7 / 60, 1e-9);
    EXPECT_TRUE(read->usageKnown);
    ASSERT_EQ(elevenLabs.requests(Route::subscription).size(), 1u);
    EXPECT_EQ(elevenLabs.requests(Route::subscription)[0].target, "/v1/user/subscription");

    EXPECT_EQ(probes().elevenLabs(key("sk_wrong")), ElevenLabsProbeResult{ElevenLabsProbeResult::KeyRejected{}});

    for (int i = 0; i < 3; ++i) {
        elevenLabs.enqueue(Route::subscription,
                           ScriptedReply::answer(402, test::FakeElevenLabs::errorAnswer("quota_exceeded")));
    }
    EXPECT_EQ(probes().elevenLabs(key(elevenLabsKey)), ElevenLabsProbeResult{ElevenLabsProbeResult::Failed{}});

    Config closed = config(local.base());
    closed.modelAPIBaseOverrides[P::elevenlabs] = closedBase;
    const auto nowhere =
        DiagnosticsProbes::live(closed, api, api, nullptr, nullptr, WallClock::system(), Sleeper::none());
    EXPECT_EQ(nowhere.elevenLabs(key(elevenLabsKey)), ElevenLabsProbeResult{ElevenLabsProbeResult::Failed{}});
}

TEST_F(LiveProbes, ModelKeyAcceptedRejectedOrTimedOut) {
    const auto own = probes();
    EXPECT_EQ(own.modelKey(P::anthropic, key(test::FakeAnthropic::key)), ModelKeyProbeResult::accepted);
    EXPECT_EQ(own.modelKey(P::anthropic, key("sk-ant-revoked")), ModelKeyProbeResult::keyRejected);
    ASSERT_EQ(anthropic.server.requests().size(), 2u);
    EXPECT_EQ(anthropic.server.requests()[0].path(), "/v1/models");

    // A transport that waits one second for an answer that takes three.
    auto impatient = std::make_shared<CurlTransport>(Duration::seconds(1), Duration::seconds(1),
                                                     CurlTransport::apiAnswerLimit, temp / "app");
    anthropic.server.enqueue(ScriptedReply::silence(3s));
    EXPECT_EQ(probes(impatient).modelKey(P::anthropic, key(test::FakeAnthropic::key)), ModelKeyProbeResult::failed);
}

TEST_F(LiveProbes, ModelListsLoadedOrWhyNot) {
    anthropic.setModels({{"claude-b", {}, {}, {}}, {"claude-a", {}, {}, {}}});
    local.setModels({"qwen-7b", "llama"});
    const auto own = probes();
    EXPECT_EQ(ids(own.modelList(P::anthropic, ModelCapability::text, key(test::FakeAnthropic::key))),
              (std::vector<std::string>{"claude-b", "claude-a"}));
    EXPECT_EQ(ids(own.modelList(P::local, ModelCapability::text, std::nullopt)),
              (std::vector<std::string>{"llama", "qwen-7b"}));
    EXPECT_EQ(local.server.requests()[0].path(), "/v1/models");

    // Both tries of the model clients' policy answered 500.
    local.server.enqueue("GET", "/v1/models", ScriptedReply::answer(500));
    local.server.enqueue("GET", "/v1/models", ScriptedReply::answer(500));
    EXPECT_EQ(own.modelList(P::local, ModelCapability::text, std::nullopt), failedProbe);

    const auto nothingThere =
        DiagnosticsProbes::live(config(closedBase), api, api, nullptr, nullptr, WallClock::system(), Sleeper::none());
    EXPECT_EQ(nothingThere.modelList(P::local, ModelCapability::text, std::nullopt), notRunning);
    // A hosted provider that cannot be reached is no server that is not running.
    Config closedAnthropic = config(local.base());
    closedAnthropic.modelAPIBaseOverrides[P::anthropic] = closedBase;
    EXPECT_EQ(DiagnosticsProbes::live(closedAnthropic, api, api, nullptr, nullptr, WallClock::system(), Sleeper::none())
                  .modelList(P::anthropic, ModelCapability::text, key(test::FakeAnthropic::key)),
              failedProbe);
}

TEST_F(LiveProbes, HostedListsWithoutAKeyAndFixedSpeechListsSendNothing) {
    const auto own = probes();
    for (P provider : {P::anthropic, P::openai, P::openrouter}) {
        EXPECT_EQ(own.modelList(provider, ModelCapability::text, std::nullopt), failedProbe) << rawValue(provider);
    }
    EXPECT_EQ(own.modelList(P::elevenlabs, ModelCapability::speech, std::nullopt), failedProbe);
    EXPECT_EQ(own.modelList(P::elevenlabs, ModelCapability::speech, key(elevenLabsKey)),
              ModelListProbeResult{ModelListProbeResult::Loaded{ModelCatalog::elevenLabsSpeech()}});
    EXPECT_FALSE(ids(own.modelList(P::local, ModelCapability::speech, std::nullopt)).empty());
    EXPECT_TRUE(anthropic.server.requests().empty());
    EXPECT_TRUE(elevenLabs.requests().empty());
    EXPECT_TRUE(local.server.requests().empty());
}

TEST_F(LiveProbes, SpeechEngineLoadsOrNot) {
    const auto engine = std::make_shared<test::LoadingEngine>(std::set<std::string>{"broken"});
    const auto withEngine = probes(nullptr, engine);
    EXPECT_TRUE(withEngine.speechEngine("tiny"));
    EXPECT_FALSE(withEngine.speechEngine("broken"));
    EXPECT_EQ(engine->loads(), (std::vector<std::string>{"tiny", "broken"}));
    EXPECT_FALSE(probes().speechEngine("tiny"));
}

}  // namespace
}  // namespace ruvel
