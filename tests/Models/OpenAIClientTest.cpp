/*
 * Runs OpenAIClient against a fake OpenAI server and checks both directions: the requests the
 * server saw, and the results or ModelErrors the client made of the replies. A test either lets
 * the fake answer by itself, from setModels or its built-in answer, or queues a ScriptedReply for
 * a method and path before the call that consumes it. The fixture builds a new client for each
 * call, while the server and the transport record are shared within one test.
 */
#include <gtest/gtest.h>

#include "ClientTestParts.h"
#include "Models/OpenAIClient.h"
#include "Support/FakeModelServices.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = ModelError::Class;
using Problem = ModelError::AnswerProblem;
using std::nullopt;
using test::FakeOpenAI;
using test::ScriptedReply;
using test::thrown;

// This id differs from the fake's own "req_fake", so an expected "req_hdr" shows that the id came
// from the header of the scripted reply.
const std::vector<std::pair<std::string, std::string>> openAIRequestID{{"x-request-id", "req_hdr"}};

// GoogleTest builds a new fixture for each test, so queued replies and recorded requests do not
// carry over. Members are destroyed in reverse order, so parts goes before the fake server whose
// address its clients use.
class OpenAIClientTest : public testing::Test {
protected:
    // The default key is the one the fake accepts. Passing another key makes the fake itself
    // answer with 401, without a scripted reply.
    OpenAIClient client(std::string_view key = FakeOpenAI::key) const {
        return {parts.http(P::openai, fake.base()), APIKey::parsing(key)};
    }

    // Keeps the order of the listing, because the tests compare order as well as membership.
    std::vector<std::string> ids(ModelCapability capability) const {
        std::vector<std::string> listed;
        for (const auto& model : client().listModels(capability, {})) listed.push_back(model.id);
        return listed;
    }

    // The error of generating against this answer body.
    std::optional<ModelError> failureOf(const std::string& body) {
        // The reply must be queued before generate runs, or the fake would give its built-in
        // answer instead of this body.
        fake.server.enqueue("POST", "/v1/responses", ScriptedReply::answer(200, body, openAIRequestID));
        return thrown<ModelError>([&] { client().generate({"M", "S", "U", 10}, {}); });
    }

    FakeOpenAI fake;
    test::ClientTestParts parts;
};

TEST_F(OpenAIClientTest, CheckKeyListsModelsWithTheBearerKey) {
    // The body is deliberately not a model list: checkKey must accept the key on the successful
    // status without decoding what came back.
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, "not a list"));
    client().checkKey({});
    auto seen = fake.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/models");
    EXPECT_EQ(seen[0].headers.value("Authorization"), "Bearer " + std::string(FakeOpenAI::key));

    auto error = thrown<ModelError>([&] { client("sk-wrong").checkKey({}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ModelError::api(P::openai, 401, C::key, "invalid_api_key", "req_fake"));
}

TEST_F(OpenAIClientTest, ModelsAreNewestFirstThenByID) {
    // The time decides first, so c with 9 leads. The models a and b tie at 5 and fall back to
    // their ids, and d has no time and comes last.
    fake.setModels({{"a", 5}, {"b", 5}, {"c", 9}, {"d", nullopt}});
    EXPECT_EQ(ids(ModelCapability::text), (std::vector<std::string>{"c", "a", "b", "d"}));

    // Without a creation time a model counts as created at 0, so the order
    // is one strict order whatever the listing's order.
    fake.setModels({{"z0", 0}, {"y", nullopt}, {"x0", 0}, {"w", nullopt}, {"B", -1}, {"\xC3\xA9", 0}, {"e", 0}});
    // Six models count as created at 0 and are ordered by id, and B at -1 follows them although
    // its id alone would sort first. Ids compare as bytes: the two-byte letter starts with 0xC3,
    // which is above every ASCII letter, so it comes after z0.
    EXPECT_EQ(ids(ModelCapability::text), (std::vector<std::string>{"e", "w", "x0", "y", "z0", "\xC3\xA9", "B"}));
}

TEST_F(OpenAIClientTest, TheCatalogPicksTheModelsOfEachCapability) {
    // The numbers also check the sorting: for speech, the diarizing model at 2 comes before
    // whisper-1 at 1. The plain transcribe, deep research and embedding models are the newest
    // here, yet belong to neither list.
    fake.setModels({{"gpt-5", 3},
                    {"whisper-1", 1},
                    {"gpt-4o-transcribe-diarize", 2},
                    {"gpt-4o-transcribe", 4},
                    {"deep-research-1", 5},
                    {"text-embedding-3", 6}});
    EXPECT_EQ(ids(ModelCapability::text), (std::vector<std::string>{"gpt-5"}));
    EXPECT_EQ(ids(ModelCapability::speech), (std::vector<std::string>{"gpt-4o-transcribe-diarize", "whisper-1"}));
    for (const auto& model : client().listModels(ModelCapability::text, {})) {
        // The client fills in the id alone. The other three fields stay absent, even though the
        // listing carried a creation time.
        EXPECT_EQ(model, (ModelInfo{model.id, nullopt, nullopt, nullopt}));
    }
}

TEST_F(OpenAIClientTest, AListItemWithoutIDFailsTheList) {
    // The first item is fine, but the second has no id. The whole call must throw rather than
    // return the one good model.
    fake.server.enqueue("GET", "/v1/models", ScriptedReply::answer(200, R"({"data":[{"id":"a"},{"created":3}]})"));
    auto error = thrown<ModelError>([&] { client().listModels(ModelCapability::text, {}); });
    ASSERT_TRUE(error);
    const auto* parse = std::get_if<ModelError::Parse>(&error->value());
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->what, "models");
}

TEST_F(OpenAIClientTest, TheResponsesBodyIsExactAndNotStored) {
    auto result = client().generate({"gpt-x", "Be brief.", "Hello/there", 1234}, {});
    EXPECT_EQ(result, (GenerateResult{"Fake answer.", "req_fake"}));
    auto seen = fake.server.requests("POST", "/v1/responses");
    ASSERT_EQ(seen.size(), 1u);
    // The body is compared as text, so this also fixes the form of the JSON: keys in alphabetical
    // order and the slash written as \/. A serializer with another key order would fail here even
    // if the meaning were the same.
    EXPECT_EQ(
        seen[0].body,
        R"({"input":"Hello\/there","instructions":"Be brief.","max_output_tokens":1234,"model":"gpt-x","store":false})");
    // This is the first field of the limits that ModelProviderTest expects for the hosted
    // providers. Using at(0) throws if nothing was sent, instead of reading past the end.
    EXPECT_EQ(parts.transport->sent().at(0).timeout, Duration::seconds(300));
}

TEST_F(OpenAIClientTest, TheAnswerJoinsTheMessagesOutputText) {
    // Only output_text parts of message items count. The reasoning text is skipped, the part
    // without text adds nothing, and the pieces are joined without a separator: "One " + "two" + "
    // three" gives "One two three".
    fake.server.enqueue(
        "POST", "/v1/responses",
        ScriptedReply::answer(
            200,
            R"({"status":"completed","output":[)"
            R"({"type":"reasoning","content":[{"type":"reasoning_text","text":"no"}]},)"
            R"({"type":"message","content":[{"type":"output_text","text":"One "},{"type":"output_text"},)"
            R"({"type":"output_text","text":"two"}]},)"
            R"({"type":"message","content":[{"type":"output_text","text":" three"}]}]})",
            openAIRequestID));
    EXPECT_EQ(client().generate({"M", "S", "U", 10}, {}), (GenerateResult{"One two three", "req_hdr"}));
}

TEST_F(OpenAIClientTest, Judgements) {
    // Usable text goes into the rows with a bad status, so they prove that the status outranks the
    // text and that a partial answer is not returned as a result.
    const std::string text = R"({"type":"message","content":[{"type":"output_text","text":"Full answer"}]})";
    struct Case {
        std::string body;
        Problem problem;
    };
    // An incomplete answer is refused when the reason is content_filter and truncated in the other
    // rows, with the token limit as reason or with none. A missing status, or "Completed" with a
    // capital, counts as failed. In a completed answer one refusal part outweighs the text beside
    // it, and text made of whitespace alone counts as empty.
    const Case cases[] = {
        {R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"},"output":[)" + text + "]}",
         Problem::refused},
        {R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[)" + text + "]}",
         Problem::truncated},
        {R"({"status":"incomplete","output":[)" + text + "]}", Problem::truncated},
        {R"({"status":"incomplete","incomplete_details":null,"output":[)" + text + "]}", Problem::truncated},
        {R"({"status":"failed","output":[)" + text + "]}", Problem::failed},
        {R"({"output":[)" + text + "]}", Problem::failed},
        {R"({"status":"Completed","output":[)" + text + "]}", Problem::failed},
        {R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"x"},)"
         R"({"type":"refusal","refusal":"no"}]}]})",
         Problem::refused},
        {R"({"status":"completed","output":[{"type":"reasoning"}]})", Problem::empty},
        {R"({"status":"completed"})", Problem::empty},
        {R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":" \n "}]}]})",
         Problem::empty},
    };
    for (const Case& c : cases) {
        auto error = failureOf(c.body);
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(*error, ModelError::answer(P::openai, c.problem, "req_hdr")) << c.body;
    }
}

TEST_F(OpenAIClientTest, UnreadableResponses) {
    // These bodies have the wrong shape, which is a Parse error and not an answer problem: an item
    // without a type, content that is text instead of a list, a part without a type, a numeric
    // status, and a list at the top level. The second and third sit in reasoning items, so even
    // items that add nothing to the answer must decode.
    for (std::string body : {R"({"status":"completed","output":[{"content":[]}]})",
                             R"({"status":"completed","output":[{"type":"reasoning","content":"text"}]})",
                             R"({"status":"completed","output":[{"type":"reasoning","content":[{"text":"x"}]}]})",
                             R"({"status":7})", "[]"}) {
        auto error = failureOf(body);
        ASSERT_TRUE(error) << body;
        const auto* parse = std::get_if<ModelError::Parse>(&error->value());
        ASSERT_TRUE(parse) << body;
        EXPECT_EQ(parse->what, "response");
        // The request id survives a failed decode, because it comes from the header and not from
        // the body.
        EXPECT_EQ(parse->requestID, "req_hdr");
    }
}

}  // namespace
}  // namespace ruvel
