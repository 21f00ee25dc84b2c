#include <gtest/gtest.h>

#include "ClientTestParts.h"
#include "Models/AnthropicClient.h"
#include "Support/FakeModelServices.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = ModelError::Class;
using Problem = ModelError::AnswerProblem;
using std::nullopt;
using test::FakeAnthropic;
using test::ScriptedReply;
using test::thrown;

const std::vector<std::pair<std::string, std::string>> withRequestID{{"request-id", "req_hdr"}};

class AnthropicClientTest : public testing::Test {
protected:
    AnthropicClient client(std::string_view key = FakeAnthropic::key) const {
        return {parts.http(P::anthropic, fake.base()), APIKey::parsing(key)};
    }

    FakeAnthropic fake;
    test::ClientTestParts parts;
};

TEST_F(AnthropicClientTest, CheckKeyAsksForOneModelWithTheKeyAndVersion) {
    client().checkKey({});
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/models?limit=1");
    EXPECT_EQ(seen[0].headers.value("x-api-key"), FakeAnthropic::key);
    EXPECT_EQ(seen[0].headers.value("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(60));

    // Any 2xx answer proves the key; its body is not read.
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, "<html>not json"));
    EXPECT_NO_THROW(client().checkKey({}));
}

TEST_F(AnthropicClientTest, ARefusedKeyIsClassKeyWithTheBodysRequestID) {
    auto error = thrown<ModelError>([&] { client("sk-ant-wrong").checkKey({}); });
    ASSERT_TRUE(error);
    // The fake's answer carries "req_fake" in its header; the body's id wins.
    EXPECT_EQ(*error, ModelError::api(P::anthropic, 401, C::key, "authentication_error", "req_fake_401"));
    EXPECT_EQ(error->description().find("sk-ant-wrong"), std::string::npos);
}

TEST_F(AnthropicClientTest, ModelsCarryTheirNamesAndTokenLimitsInPageOrder) {
    fake.setModels({{"claude-b", "Claude B", 64000, 200000},
                    {"claude-a", nullopt, nullopt, nullopt},
                    {"claude-c", "Claude C", nullopt, 100000}});
    const std::vector<ModelInfo> expected{{"claude-b", "Claude B", 64000, 200000},
                                          {"claude-a", nullopt, nullopt, nullopt},
                                          {"claude-c", "Claude C", nullopt, 100000}};
    EXPECT_EQ(client().listModels(ModelCapability::text, {}), expected);
    ASSERT_EQ(fake.server.requests().size(), 1u);
    EXPECT_EQ(fake.server.requests()[0].target, "/v1/models?limit=1000");

    EXPECT_TRUE(client().listModels(ModelCapability::speech, {}).empty());
    EXPECT_EQ(fake.server.requests().size(), 1u);
}

TEST_F(AnthropicClientTest, PagesFollowTheCursorAndStopAtTheTenthRequest) {
    for (int page = 1; page <= 12; ++page) {
        const std::string id = "m" + std::to_string(page);
        fake.server.enqueue(
            "GET", "/v1/models",
            ScriptedReply::answer(200, FakeAnthropic::modelPage({{id, nullopt, nullopt, nullopt}}, true, id)));
    }
    auto models = client().listModels(ModelCapability::text, {});

    ASSERT_EQ(models.size(), 10u);
    EXPECT_EQ(models.front().id, "m1");
    EXPECT_EQ(models.back().id, "m10");
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0].target, "/v1/models?limit=1000");
    EXPECT_EQ(seen[1].target, "/v1/models?limit=1000&after_id=m1");
    EXPECT_EQ(seen[9].target, "/v1/models?limit=1000&after_id=m9");
}

TEST_F(AnthropicClientTest, PagingStopsWithoutACursorOrWithoutMore) {
    struct Case {
        std::optional<bool> hasMore;
        std::optional<std::string> lastID;
    };
    for (const Case& c : {Case{true, nullopt}, Case{false, "m1"}, Case{nullopt, "m1"}}) {
        test::FakeAnthropic service;
        service.server.enqueue("GET", "/v1/models",
                               ScriptedReply::answer(200, FakeAnthropic::modelPage({{"m1", nullopt, nullopt, nullopt}},
                                                                                   c.hasMore, c.lastID)));
        AnthropicClient one{parts.http(P::anthropic, service.base()), APIKey::parsing(FakeAnthropic::key)};
        EXPECT_EQ(one.listModels(ModelCapability::text, {}).size(), 1u);
        EXPECT_EQ(service.server.requests().size(), 1u);
    }
}

TEST_F(AnthropicClientTest, AFailedPageFailsTheWholeListing) {
    fake.server.enqueue(
        "GET", "/v1/models",
        ScriptedReply::answer(200, FakeAnthropic::modelPage({{"m1", nullopt, nullopt, nullopt}}, true, "m1")));
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, R"({"data":[{"display_name":"no id"}]})"));
    auto error = thrown<ModelError>([&] { client().listModels(ModelCapability::text, {}); });
    ASSERT_TRUE(error);
    const auto* parse = std::get_if<ModelError::Parse>(&error->value());
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->what, "models");
    EXPECT_EQ(error->code(), "unexpected_response");
}

TEST_F(AnthropicClientTest, TheMessagesBodyIsExact) {
    auto result = client().generate({"M", "S/1", "U \"q\"", 16000}, {});
    EXPECT_EQ(result, (GenerateResult{"Fake answer.", "req_fake"}));

    auto seen = fake.server.requests("POST", "/v1/messages");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":16000,"messages":[{"content":"U \"q\"","role":"user"}],"model":"M","system":"S\/1"})");
    EXPECT_EQ(seen[0].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].headers.value("x-api-key"), FakeAnthropic::key);
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(300));
}

TEST_F(AnthropicClientTest, StopReasons) {
    struct Case {
        std::optional<std::string> stopReason;
        std::optional<Problem> problem;
    };
    const Case cases[] = {
        {"end_turn", nullopt},
        {"stop_sequence", nullopt},
        {"max_tokens", Problem::truncated},
        {"model_context_window_exceeded", Problem::truncated},
        {"refusal", Problem::refused},
        {nullopt, Problem::failed},
        {"pause_turn", Problem::failed},
        {"END_TURN", Problem::failed},
    };
    for (const Case& c : cases) {
        const std::string label = c.stopReason.value_or("(absent)");
        fake.server.enqueue(
            "POST", "/v1/messages",
            ScriptedReply::answer(200, FakeAnthropic::message({{"text", "A complete answer."}}, c.stopReason),
                                  withRequestID));
        if (!c.problem) {
            EXPECT_EQ(client().generate({"M", "S", "U", 10}, {}), (GenerateResult{"A complete answer.", "req_hdr"}))
                << label;
            continue;
        }
        auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
        ASSERT_TRUE(error) << label;
        EXPECT_EQ(*error, ModelError::answer(P::anthropic, *c.problem, "req_hdr")) << label;
    }
}

TEST_F(AnthropicClientTest, TheAnswerIsTheTextBlocksJoined) {
    fake.server.enqueue(
        "POST", "/v1/messages",
        ScriptedReply::answer(
            200, FakeAnthropic::message({{"text", "  A "}, {"tool_use", "ignored"}, {"text", nullopt}, {"text", "B\n"}},
                                        "end_turn")));
    EXPECT_EQ(client().generate({"M", "S", "U", 10}, {}).text, "  A B\n");

    // Only blocks of another type: a blank answer, without a request id header.
    fake.server.enqueue("POST", "/v1/messages",
                        ScriptedReply::answer(200, FakeAnthropic::message({{"thinking", "hmm"}}, "end_turn")));
    auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ModelError::answer(P::anthropic, Problem::empty, nullopt));
    EXPECT_EQ(error->code(), "empty_answer");
}

TEST_F(AnthropicClientTest, AnUnreadableMessageIsAParseErrorWithTheHeaderRequestID) {
    for (std::string body : {R"({"stop_reason":"end_turn"})", R"({"content":null,"stop_reason":"end_turn"})",
                             R"({"content":[{"text":"no type"}],"stop_reason":"end_turn"})", "not json"}) {
        fake.server.enqueue("POST", "/v1/messages", ScriptedReply::answer(200, body, withRequestID));
        auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
        ASSERT_TRUE(error) << body;
        const auto* parse = std::get_if<ModelError::Parse>(&error->value());
        ASSERT_TRUE(parse) << body;
        EXPECT_EQ(parse->what, "message");
        EXPECT_EQ(parse->requestID, "req_hdr");
    }
}

TEST_F(AnthropicClientTest, CreditBalanceIsQuota) {
    fake.server.enqueue(
        "POST", "/v1/messages",
        ScriptedReply::answer(
            400,
            R"({"type":"error","error":{"type":"invalid_request_error","message":"Your CREDIT BALANCE is too low"}})",
            withRequestID));
    auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ModelError::api(P::anthropic, 400, C::quota, "credit_balance", "req_hdr"));
}

}  // namespace
}  // namespace ruvel
