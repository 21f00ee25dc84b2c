/*
 * Runs OpenRouterClient against a fake OpenRouter server, covering the key check, the two model
 * lists and chat completions. As a rule a test queues a reply or sets up the models, calls the
 * client, then compares the result or ModelError and the recorded request. Much of the file deals
 * with replies that arrive with status 200 and still are no answer: an error object in the body, a
 * finish reason other than stop, or a body that does not decode.
 */
#include <gtest/gtest.h>

#include "ClientTestParts.h"
#include "Models/OpenRouterClient.h"
#include "Support/FakeModelServices.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = ModelError::Class;
using Problem = ModelError::AnswerProblem;
using std::nullopt;
using test::chatCompletion;
using test::FakeOpenRouter;
using test::OpenRouterModel;
using test::ScriptedReply;
using test::thrown;

// Sent with scripted completions, so that their ids can be told from the fake's own "req_fake".
const std::vector<std::pair<std::string, std::string>> openRouterRequestID{{"x-request-id", "req_hdr"}};

// The server and the transport record last for one test. Clients are temporary and built per call,
// so a test can switch keys while it goes on using the same server.
class OpenRouterClientTest : public testing::Test {
protected:
    OpenRouterClient client(std::string_view key = FakeOpenRouter::key) const {
        return {parts.http(P::openrouter, fake.base()), APIKey::parsing(key)};
    }

    // Queues the body with status 200, so an error that comes back was found in the body and not
    // in the HTTP status.
    std::optional<ModelError> failureOf(const std::string& body) {
        fake.server.enqueue("POST", "/v1/chat/completions", ScriptedReply::answer(200, body, openRouterRequestID));
        return thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
    }

    FakeOpenRouter fake;
    test::ClientTestParts parts;
};

TEST_F(OpenRouterClientTest, CheckKeyReadsTheKeyRoute) {
    // The key has a route of its own here. Listing text models would prove nothing about a key,
    // since that request goes out without one.
    fake.server.enqueue("GET", "/v1/key", ScriptedReply::answer(200));
    client().checkKey({});
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/key");
    EXPECT_EQ(seen[0].headers.value("Authorization"), "Bearer " + std::string(FakeOpenRouter::key));

    auto error = thrown<ModelError>([&] { client("sk-or-wrong").checkKey({}); });
    ASSERT_TRUE(error);
    // The body of an OpenRouter error is not read for a code.
    EXPECT_EQ(*error, ModelError::api(P::openrouter, 401, C::key, nullopt, "req_fake"));
    // With no code taken from the body, code() falls back to the HTTP status: 401 gives
    // "http_401".
    EXPECT_EQ(error->code(), "http_401");

    // The key is the accepted one this time. A 402 is classed as quota, so a used-up balance is
    // not reported as a wrong key.
    fake.server.enqueue("GET", "/v1/key", ScriptedReply::answer(402, R"({"error":{"code":402}})"));
    error = thrown<ModelError>([&] { client().checkKey({}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorClass(), C::quota);
}

TEST_F(OpenRouterClientTest, TextModelsAreListedWithoutTheKeyAndByName) {
    // Only models whose single output is text are kept. That drops v/image, which also puts out
    // images, v/scribe, which transcribes, and v/none, which states no outputs.
    fake.setModels({
        {"v/zeta", "zeta", 1000, 100, std::vector<std::string>{"text"}},
        {"v/image", "Image", 1000, 100, std::vector<std::string>{"text", "image"}},
        {"v/alpha", "Alpha", nullopt, nullopt, std::vector<std::string>{"text"}},
        {"v/none", "None", 1000, 100, nullopt},
        {"v/Beta", nullopt, 2000, nullopt, std::vector<std::string>{"text"}},
        {"v/scribe", "Scribe", nullopt, nullopt, std::vector<std::string>{"transcription"}},
    });
    // The two numbers change places between the types: 1000, 100 in the fake becomes 100, 1000 in
    // ModelInfo. The order fits comparing names, with the id standing in where there is no name:
    // Alpha, v/Beta, zeta. A plain byte order of the ids would put v/Beta first. The missing name
    // stays absent in the result.
    const std::vector<ModelInfo> expected{
        {"v/alpha", "Alpha", nullopt, nullopt}, {"v/Beta", nullopt, nullopt, 2000}, {"v/zeta", "zeta", 100, 1000}};
    EXPECT_EQ(client().listModels(ModelCapability::text, {}), expected);
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/models");
    EXPECT_FALSE(seen[0].headers.contains("Authorization"));
}

TEST_F(OpenRouterClientTest, SpeechModelsAskForTranscriptionOutput) {
    // Answered as written, so the client's own filter is what is seen.
    fake.server.enqueue(
        "GET", "/v1/models",
        ScriptedReply::answer(200,
                              FakeOpenRouter::modelList({
                                  {"v/b", "B", nullopt, nullopt, std::vector<std::string>{"transcription"}},
                                  {"v/two", "Two", nullopt, nullopt, std::vector<std::string>{"transcription", "text"}},
                                  {"v/none", "None", nullopt, nullopt, nullopt},
                                  {"v/a", "A", 10, 5, std::vector<std::string>{"transcription"}},
                              })));
    // A model that does not state its outputs is left out without an error, so the result is an
    // empty list.
    fake.server.enqueue("GET", "/v1/models",
                        ScriptedReply::answer(200, R"({"data":[{"id":"v/empty","architecture":{}}]})"));
    // v/two is dropped because it puts out text as well as transcription. The two that remain are
    // sorted, although the server sent v/b first.
    const std::vector<ModelInfo> expected{{"v/a", "A", 5, 10}, {"v/b", "B", nullopt, nullopt}};
    EXPECT_EQ(client().listModels(ModelCapability::speech, {}), expected);
    EXPECT_TRUE(client().listModels(ModelCapability::speech, {}).empty());
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/v1/models?output_modalities=transcription");
    EXPECT_FALSE(seen[0].headers.contains("Authorization"));
}

TEST_F(OpenRouterClientTest, ModelListsThatDoNotDecode) {
    // Here the shape itself is wrong: no data list, an item without an id, and outputs given as
    // text instead of a list. Each must throw, unlike outputs that are merely absent, which just
    // leave the model out.
    for (std::string body : {R"({"models":[]})", R"({"data":[{"name":"no id"}]})",
                             R"({"data":[{"id":"x","architecture":{"output_modalities":"text"}}]})"}) {
        fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, body));
        auto error = thrown<ModelError>([&] { client().listModels(ModelCapability::text, {}); });
        ASSERT_TRUE(error) << body;
        const auto* parse = std::get_if<ModelError::Parse>(&error->value());
        ASSERT_TRUE(parse) << body;
        EXPECT_EQ(parse->what, "models");
    }
    // An empty data list is a valid answer, so it gives no models rather than an error.
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, R"({"data":[]})"));
    EXPECT_TRUE(client().listModels(ModelCapability::text, {}).empty());
}

TEST_F(OpenRouterClientTest, TheCompletionBodyDeniesDataCollection) {
    auto result = client().generate({"v/m", "Sys", "Usr", 16000}, {});
    EXPECT_EQ(result, (GenerateResult{"Fake answer.", "req_fake"}));
    auto seen = fake.server.requests("POST", "/v1/chat/completions");
    ASSERT_EQ(seen.size(), 1u);
    // Compared as text, so key order and the escaped slash count too. The provider block must go
    // out with the request, because it is what asks OpenRouter to deny data collection.
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":16000,"messages":[{"content":"Sys","role":"system"},{"content":"Usr","role":"user"}],)"
              R"("model":"v\/m","provider":{"data_collection":"deny"}})");
    EXPECT_EQ(seen[0].headers.value("Authorization"), "Bearer " + std::string(FakeOpenRouter::key));
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(300));
}

TEST_F(OpenRouterClientTest, AnErrorObjectInASuccessfulAnswerIsAnAPIError) {
    struct Case {
        std::string error;
        int status;
        C errorClass;
    };
    // The number in the error object takes the place of the HTTP status, which is 200 in these
    // replies. Without a number the error counts as 502, which is transient. The class then
    // follows the status: 429 transient, 402 quota, 401 key, 400 rejected.
    const Case cases[] = {{R"({"code":429,"message":"rate"})", 429, C::transient},
                          {R"({"message":"upstream"})", 502, C::transient},
                          {R"({"code":402})", 402, C::quota},
                          {R"({"code":401})", 401, C::key},
                          {R"({"code":400})", 400, C::rejected}};
    for (const Case& c : cases) {
        auto error = failureOf(R"({"error":)" + c.error + "}");
        ASSERT_TRUE(error) << c.error;
        // The code field stays absent even though the body held a number. That number ends up in
        // the status, and code() is built from it, as in "http_429".
        EXPECT_EQ(*error, ModelError::api(P::openrouter, c.status, c.errorClass, nullopt, "req_hdr")) << c.error;
        EXPECT_EQ(error->code(), "http_" + std::to_string(c.status));
    }
    // The error object wins over a usable choice.
    auto error =
        failureOf(R"({"error":{"code":503},"choices":[{"message":{"content":"fine"},"finish_reason":"stop"}]})");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ModelError::api(P::openrouter, 503, C::transient, nullopt, "req_hdr"));

    // A code that is text makes the answer unreadable.
    error = failureOf(R"({"error":{"code":"rate_limited"}})");
    ASSERT_TRUE(error);
    const auto* parse = std::get_if<ModelError::Parse>(&error->value());
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->what, "completion");
    EXPECT_EQ(parse->requestID, "req_hdr");
}

TEST_F(OpenRouterClientTest, FinishReasonsOfTheFirstChoice) {
    struct Case {
        std::string body;
        std::optional<Problem> problem;  // none: the answer is "content"
    };
    // With the finish reason stop, a refusal matters only when there is no content: beside
    // "content" it is ignored, without content it gives refused, and beside two spaces the answer
    // counts as empty. A finish reason of length or content_filter discards even full text. An
    // unknown, missing or differently capitalized reason is failed, and so is a reply without
    // choices. The last row shows that a good second choice does not rescue a truncated first one.
    const Case cases[] = {
        {chatCompletion("content", "stop"), nullopt},
        {R"({"choices":[{"message":{"content":"content","refusal":"no"},"finish_reason":"stop"}]})", nullopt},
        {R"({"choices":[{"message":{"content":"","refusal":"no"},"finish_reason":"stop"}]})", Problem::refused},
        {R"({"choices":[{"message":{"refusal":"no"},"finish_reason":"stop"}]})", Problem::refused},
        {R"({"choices":[{"message":{"content":"  ","refusal":"no"},"finish_reason":"stop"}]})", Problem::empty},
        {R"({"choices":[{"message":{"content":"","refusal":""},"finish_reason":"stop"}]})", Problem::empty},
        {chatCompletion("   ", "stop"), Problem::empty},
        {R"({"choices":[{"finish_reason":"stop"}]})", Problem::empty},
        {chatCompletion("full content", "length"), Problem::truncated},
        {chatCompletion("full content", "content_filter"), Problem::refused},
        {chatCompletion("full content", "tool_calls"), Problem::failed},
        {chatCompletion("full content", nullopt), Problem::failed},
        {chatCompletion("full content", "Stop"), Problem::failed},
        {R"({"choices":[]})", Problem::failed},
        {R"({})", Problem::failed},
        {R"({"choices":[{"message":{"content":"x"},"finish_reason":"length"},)"
         R"({"message":{"content":"content"},"finish_reason":"stop"}]})",
         Problem::truncated},
    };
    for (const Case& c : cases) {
        fake.server.enqueue("POST", "/v1/chat/completions", ScriptedReply::answer(200, c.body, openRouterRequestID));
        // Rows without a problem must return normally. The continue is needed because the code
        // below reads c.problem, which holds no value for them.
        if (!c.problem) {
            EXPECT_EQ(client().generate({"M", "S", "U", 10}, {}), (GenerateResult{"content", "req_hdr"})) << c.body;
            continue;
        }
        auto error = thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(*error, ModelError::answer(P::openrouter, *c.problem, "req_hdr")) << c.body;
    }
}

}  // namespace
}  // namespace ruvel
