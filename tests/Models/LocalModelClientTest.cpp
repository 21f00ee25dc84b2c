#include <gtest/gtest.h>

#include <thread>

#include "ClientTestParts.h"
#include "Models/LocalModelClient.h"
#include "Models/ModelCatalog.h"
#include "Models/ModelClients.h"
#include "Support/FakeModelServices.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = ModelError::Class;
using Problem = ModelError::AnswerProblem;
using std::nullopt;
using test::chatCompletion;
using test::FakeLocalServer;
using test::ScriptedReply;
using test::thrown;

const std::vector<std::pair<std::string, std::string>> localRequestID{{"request-id", "req_hdr"}};

class LocalModelClientTest : public testing::Test {
protected:
    LocalModelClient client() const { return LocalModelClient{parts.http(P::local, fake.base())}; }

    FakeLocalServer fake;
    test::ClientTestParts parts;
};

TEST_F(LocalModelClientTest, NoRequestCarriesAKeyEvenWhenTheFactoryWasGivenOne) {
    auto made = ModelClients::make(P::local, fake.base(), APIKey::parsing("sk-given"), parts.transport,
                                   ModelClients::retryPolicy, Sleeper::none());
    ASSERT_TRUE(made);
    made->checkKey({});
    made->listModels(ModelCapability::text, {});
    made->generate({"m", "s", "u", 5}, {});
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) {
        EXPECT_FALSE(request.headers.contains("Authorization")) << request.target;
        for (const auto& field : request.headers) EXPECT_EQ(field.value.find("sk-given"), std::string::npos);
    }
}

TEST_F(LocalModelClientTest, TextModelsAreTheServersByIDWithoutRegardToCase) {
    fake.setModels({"mistral-7b", "Llama-3", "alpha", "llama-3"});
    auto models = client().listModels(ModelCapability::text, {});
    const std::vector<ModelInfo> expected{{"alpha", nullopt, nullopt, nullopt},
                                          {"Llama-3", nullopt, nullopt, nullopt},
                                          {"llama-3", nullopt, nullopt, nullopt},
                                          {"mistral-7b", nullopt, nullopt, nullopt}};
    EXPECT_EQ(models, expected);
    EXPECT_EQ(fake.server.requests().at(0).target, "/v1/models");
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(60));

    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, R"({"data":[{"object":"model"}]})"));
    auto error = thrown<ModelError>([&] { client().listModels(ModelCapability::text, {}); });
    ASSERT_TRUE(error);
    const auto* parse = std::get_if<ModelError::Parse>(&error->value());
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->what, "models");
}

TEST_F(LocalModelClientTest, AClosedPortFailsOnceAsAConnectionFailureButSpeechModelsStillList) {
    std::string base;
    {
        test::ScriptedServer gone;
        base = gone.url("");
    }
    LocalModelClient closed{parts.http(P::local, base)};
    EXPECT_EQ(closed.listModels(ModelCapability::speech, {}), ModelCatalog::localSpeech());
    EXPECT_EQ(closed.listModels(ModelCapability::speech, {}).size(), 12u);
    EXPECT_TRUE(parts.transport->sent().empty());

    auto error = thrown<ModelError>([&] { closed.checkKey({}); });
    ASSERT_TRUE(error);
    const auto* network = std::get_if<ModelError::Network>(&error->value());
    ASSERT_TRUE(network);
    EXPECT_EQ(network->provider, P::local);
    EXPECT_EQ(network->kind, TransportError::Kind::cannotConnect);
    EXPECT_TRUE(error->isConnectionFailure());
    EXPECT_EQ(parts.transport->sent().size(), 1u);
}

TEST_F(LocalModelClientTest, CheckKeyOnlyNeedsAnAnswer) {
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, "no model list"));
    EXPECT_NO_THROW(client().checkKey({}));
}

TEST_F(LocalModelClientTest, TheBodyHasExactlyThreeMembers) {
    EXPECT_EQ(client().generate({"local-m", "Sys", "Usr", 2000}, {}), (GenerateResult{"Fake answer.", "req_fake"}));
    auto seen = fake.server.requests("POST", "/v1/chat/completions");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":2000,"messages":[{"content":"Sys","role":"system"},{"content":"Usr","role":"user"}],)"
              R"("model":"local-m"})");
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(1800));
}

TEST_F(LocalModelClientTest, FinishReasons) {
    struct Case {
        std::string body;
        std::optional<Problem> problem;  // none: the answer is "content"
    };
    const Case cases[] = {
        {chatCompletion("content", "stop"), nullopt},
        // No refusal rule, and neither the refusal nor an error member is read.
        {R"({"choices":[{"message":{"content":"content","refusal":7},"finish_reason":"stop"}]})", nullopt},
        {R"({"choices":[{"message":{"content":"","refusal":"no"},"finish_reason":"stop"}]})", Problem::empty},
        {R"({"error":"overloaded","choices":[{"message":{"content":"content"},"finish_reason":"stop"}]})", nullopt},
        {R"({"error":{"message":"model crashed"}})", Problem::failed},
        {chatCompletion("full", "length"), Problem::truncated},
        {chatCompletion("full", "content_filter"), Problem::refused},
        {chatCompletion("full", nullopt), Problem::failed},
        {R"({"choices":[]})", Problem::failed},
    };
    for (const Case& c : cases) {
        fake.server.enqueue("POST", "/v1/chat/completions", ScriptedReply::answer(200, c.body, localRequestID));
        if (!c.problem) {
            EXPECT_EQ(client().generate({"M", "S", "U", 10}, {}), (GenerateResult{"content", "req_hdr"})) << c.body;
            continue;
        }
        auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(*error, ModelError::answer(P::local, *c.problem, "req_hdr")) << c.body;
    }
}

TEST_F(LocalModelClientTest, OneClientServesSeveralCallsAtOnce) {
    fake.setReplier([](const test::SeenGeneration& seen) { return "echo " + seen.user; });
    const LocalModelClient shared = client();
    std::vector<std::string> answers(4);
    {
        std::vector<std::jthread> callers;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            callers.emplace_back([&, i] {
                try {
                    answers[i] = shared.generate({"m", "s", "u" + std::to_string(i), 5}, {}).text;
                } catch (const ModelError& error) {
                    answers[i] = error.description();
                }
            });
        }
    }
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "echo u" + std::to_string(i));
    EXPECT_EQ(fake.server.requests().size(), answers.size());
}

TEST_F(LocalModelClientTest, ErrorAnswersAreNeverKeyOrQuota) {
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    const Case cases[] = {{400, R"({"error":{"code":"context_length_exceeded"}})", "too_long"},
                          {400, R"({"error":{"type":"exceed_context_size_error"}})", "too_long"},
                          {401, "", "http_401"},
                          {402, "", "http_402"}};
    for (const Case& c : cases) {
        fake.server.enqueue("POST", "/v1/chat/completions", ScriptedReply::answer(c.status, c.body));
        auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->errorClass(), C::rejected) << c.status;
        EXPECT_EQ(error->code(), c.code);
    }
}

}  // namespace
}  // namespace ruvel
