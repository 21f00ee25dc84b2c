/*
 * Exercises how a refine pass is built from a configuration: when no pass is made, which settings
 * it takes over, which providers get a client, and what is logged under "models" when something is
 * lacking. The fixture gives each test its own temporary home. A test edits `config` or writes key
 * files first and then calls `pass()`, which works from what stands there at that moment. Two
 * further suites need no configuration: one reads output limits from a model list, the other
 * counts generations through a wrapped client.
 */
#include <gtest/gtest.h>

#include "ModelChoices.h"
#include "Refine/RefinePass.h"
#include "Support/FakeModelClient.h"
#include "Support/FakeModelServices.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using test::claude;
const ModelChoice fakeLocalModel{ModelProvider::local, "fake-local-7b"};

class Setup : public testing::Test {
protected:
    // Declared before `config` because members are initialised in this order and `config` is built
    // from this path.
    test::TempDir home;
    test::LogCapture log;
    Config config = Config::defaults(home.path(), home / "app");

    // Dereferences the path for the provider, so call it only for a provider that has a key file.
    // The text is written as given; callers add the newline themselves.
    void saveKey(ModelProvider provider, const std::string& text) {
        test::writeFile(*config.paths.modelKey(provider), text);
    }
    std::optional<RefinePass> pass() { return RefinePass::forConfig(config, nullptr, TimeZone::utc()); }
    // Collects the map's keys into a set, so a comparison says which providers have a client and
    // nothing about the clients themselves.
    std::set<ModelProvider> clientProviders(const RefinePass& made) {
        std::set<ModelProvider> out;
        for (const auto& [provider, client] : made.clients) out.insert(provider);
        return out;
    }
};

TEST_F(Setup, NoPassWhenProcessingCannotRun) {
    struct Case {
        const char* name;
        bool enabled;
        std::optional<ModelChoice> cleanup;
        std::optional<ModelChoice> summary;
        std::string line;
    };
    // The first row pairs claude with a local model, which needs no saved key, so the switch alone
    // stops the pass. The third row shows that a model of a provider without text counts like no
    // model at all: it logs the same line. The last row fails because this home holds no key file.
    const Case cases[] = {
        {"processing off", false, claude, fakeLocalModel, "processing skipped: off or no model chosen"},
        {"no model", true, std::nullopt, std::nullopt, "processing skipped: off or no model chosen"},
        {"a provider without text", true, ModelChoice{ModelProvider::elevenlabs, "scribe"}, std::nullopt,
         "processing skipped: off or no model chosen"},
        {"no key for the chosen provider", true, claude, claude, "processing skipped: no key for the chosen models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, since the whole list of lines is compared and a line from an
        // earlier row would break it.
        test::LogCapture lines;
        config.settings.processing.enabled = c.enabled;
        config.settings.processing.cleanupModel = c.cleanup;
        config.settings.processing.summaryModel = c.summary;
        EXPECT_FALSE(pass());
        EXPECT_EQ(lines.lines("models"), std::vector<std::string>{c.line});
    }
}

TEST_F(Setup, SettingsFollowTheConfiguration) {
    // With processing off the chosen cleanup model is dropped, so both models are expected as
    // nullopt, while speaker names, attempts and the rename switch still come through.
    config.settings.processing.enabled = false;
    config.settings.processing.cleanupModel = claude;
    config.settings.processing.renameFolders = false;
    config.settings.transcription.speakerNames = {{"speaker_0", "Ada"}};
    // The configured number is 64 bits wide and signed, the setting 32 bits and unsigned. Values
    // outside the range stop at its ends: -3 becomes 0, and 5,000,000,000 becomes 4,294,967,295,
    // where a plain cast would wrap to 705,032,704.
    const struct {
        std::int64_t configured;
        std::uint32_t clamped;
    } attempts[] = {{-3, 0}, {0, 0}, {1, 1}, {3, 3}, {5'000'000'000, 4'294'967'295u}};
    for (const auto& a : attempts) {
        config.settings.processing.maxAttempts = a.configured;
        EXPECT_EQ(RefinePass::Settings::of(config),
                  (RefinePass::Settings{std::nullopt, std::nullopt, a.clamped, {{"speaker_0", "Ada"}}, false}));
    }
    const RefinePass::Settings both{claude, fakeLocalModel, 3, {}, true};
    EXPECT_EQ(both.providers(), (std::set<ModelProvider>{ModelProvider::anthropic, ModelProvider::local}));
    // One provider chosen for both steps appears once, so it needs only one client.
    const RefinePass::Settings once{claude, claude, 3, {}, true};
    EXPECT_EQ(once.providers(), std::set<ModelProvider>{ModelProvider::anthropic});
}

TEST_F(Setup, OneClientPerProviderWithAKey) {
    config.settings.processing.cleanupModel = ModelChoice{ModelProvider::openai, "gpt"};
    config.settings.processing.summaryModel = fakeLocalModel;
    // A key with a space inside is refused, so openai gets no client, yet the pass is still made
    // because the local summary model remains.
    saveKey(ModelProvider::openai, "has a space\n");
    // A good key for a provider that neither step chose must not produce a client.
    saveKey(ModelProvider::anthropic, std::string(test::FakeAnthropic::key) + "\n");
    const auto made = pass();
    ASSERT_TRUE(made);
    EXPECT_EQ(clientProviders(*made), std::set<ModelProvider>{ModelProvider::local});
    const auto lines = log.lines("models");
    ASSERT_EQ(lines.size(), 1u);
    // `rfind` with position 0 tests for a prefix; the detail after it is left open. The next check
    // makes sure the rejected key text is not in the log.
    EXPECT_EQ(lines[0].rfind("openai key unreadable: openai.key: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("has a space"), std::string::npos);
    EXPECT_EQ(made->archive.root(), config.paths.archive);
    EXPECT_EQ(made->state.path(), config.paths.state());

    // Replacing the file is enough: the next `pass()` reads the key again, and its trailing
    // newline does no harm.
    saveKey(ModelProvider::openai, std::string(test::FakeOpenAI::key) + "\n");
    EXPECT_EQ(clientProviders(*pass()), (std::set<ModelProvider>{ModelProvider::openai, ModelProvider::local}));
}

TEST_F(Setup, ABaseEndingInSlashesReachesTheClientWithoutThem) {
    test::FakeLocalServer server;
    config.settings.processing.summaryModel = fakeLocalModel;
    // The server records the request target, so slashes left over from the base would show up in
    // front of "/v1/models".
    config.settings.processing.localBase = server.base() + "//";
    const auto made = pass();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->clients.at(ModelProvider::local)->listModels(ModelCapability::text, {}).size(), 2u);
    EXPECT_EQ(server.server.requests()[0].target, "/v1/models");
}

TEST(RefinePassOutputLimits, KeepsPositiveLimitsAndReportsAFailedList) {
    test::LogCapture log;
    test::FakeModelClient client(ModelProvider::openrouter);
    // Only "a" has a usable limit. "b" states none and "c" states 0, and both are left out of the
    // map instead of being stored as zero.
    client.setModels({{"a", std::nullopt, 8192, std::nullopt},
                      {"b", std::nullopt, std::nullopt, std::nullopt},
                      {"c", std::nullopt, 0, std::nullopt}});
    EXPECT_EQ(std::get<RefinePass::OutputLimits>(RefinePass::outputLimits(client, {})),
              (RefinePass::OutputLimits{{"a", 8192}}));

    const ModelError failure = ModelError::api(ModelProvider::openrouter, 500, ModelError::Class::transient, {}, {});
    // A failed listing comes back as the other alternative of the variant and is not thrown; it
    // also leaves one log line with status and code.
    client.failModels(failure);
    EXPECT_EQ(std::get<ModelError>(RefinePass::outputLimits(client, {})), failure);
    EXPECT_EQ(log.lines("models"), std::vector<std::string>{"cannot list the openrouter models; output limit unknown "
                                                            "(status 500, code http_500)"});
    // A network failure has no HTTP status, so the line shows "-" in its place.
    const ModelError network =
        ModelError::network(ModelProvider::local, "refused", TransportError::Kind::cannotConnect);
    test::FakeModelClient local(ModelProvider::local);
    local.failModels(network);
    RefinePass::outputLimits(local, {});
    EXPECT_EQ(log.lines("models").back(),
              "cannot list the local models; output limit unknown (status -, code "
              "network_error)");

    // This client is still set to fail with `network`. Getting empty limits instead of that error
    // shows that a stop request is not reported as a failure.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_EQ(std::get<RefinePass::OutputLimits>(RefinePass::outputLimits(local, cancelled.get_token())),
              RefinePass::OutputLimits{});
}

TEST(CountingClient, CountsEveryGenerationFailedOnesToo) {
    test::FakeModelClient inner(ModelProvider::anthropic);
    // Only the first generation meets this queued error; the second one succeeds. Both count,
    // while the model listing after them leaves the count at 2.
    inner.enqueue(ModelError::answer(ModelProvider::anthropic, ModelError::AnswerProblem::empty, std::nullopt));
    const CountingClient counting(inner);
    EXPECT_EQ(counting.provider(), ModelProvider::anthropic);
    EXPECT_THROW(counting.generate({"claude", "s", "u", 10}, {}), ModelError);
    EXPECT_EQ(counting.count(), 1);
    counting.generate({"claude", "s", "u", 10}, {});
    counting.listModels(ModelCapability::text, {});
    EXPECT_EQ(counting.count(), 2);
}

}  // namespace
}  // namespace ruvel
