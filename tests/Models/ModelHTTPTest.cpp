/*
 * Runs ModelHTTP against a scripted local server and checks both ends: the HTTPRequest handed to
 * the recording transport and the bytes that reach the server. A test queues replies first, then
 * sends through a client made by the fixture, then inspects the answer or the thrown ModelError.
 * Retry waits go to a recorder that returns at once, so retries can be checked without real delay;
 * the cancellation test uses a real sleeper instead. Later tests cover JSON decoding, blank
 * answers and the shared constants.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Models/ModelHTTP.h"
#include "Support/RecordingTransport.h"
#include "Support/ScriptedServer.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using P = ModelProvider;
using C = ModelError::Class;
using Kind = TransportError::Kind;
using std::nullopt;
using test::ScriptedReply;
using test::ScriptedServer;
using test::thrown;

using test::RecordingTransport;

// Notes each requested wait and returns without sleeping. The sleeper captures this object's
// address, so the object must outlive any client that uses the sleeper.
struct Waits {
    std::mutex mutex;
    std::vector<Duration> waits;
    Sleeper sleeper() {
        return {[this](Duration d, std::stop_token) {
            std::lock_guard lock(mutex);
            waits.push_back(d);
        }};
    }
};

class ModelHTTPTest : public testing::Test {
protected:
    // The client refers to the fixture's waits through its sleeper and must not be kept beyond the
    // test.
    ModelHTTP http(P provider, std::string base) {
        return {provider, std::move(base), transport, ModelClients::retryPolicy, waits.sleeper()};
    }
    ModelHTTP http(P provider = P::anthropic) { return http(provider, server.url("")); }

    // Sends a GET without query or body; an empty stop token means it cannot be cancelled.
    HTTPResponse get(const ModelHTTP& client, std::string_view path, const HTTPHeaders& headers = {},
                     std::stop_token stop = {}) {
        return client.response("GET", path, {}, headers, HTTPBody::none(), ModelClients::apiTimeout, stop);
    }

    ScriptedServer server;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    Waits waits;
};

// A small generation request as a client would write it.
struct SmallRequest {
    // The slash is there to show up in the golden text, where it must be escaped as \/.
    std::string model = "claude/x";
    std::string user;
    // Fields are written in unsorted order, here and in the nested objects, so sorted output can
    // only come from the encoding and not from the caller.
    void encode(json::ObjectWriter& w) const {
        w.field("model", model);
        w.field("max_tokens", std::int64_t{5});
        w.field("system", "a/b");
        w.array("messages", [&](json::ArrayWriter& a) {
            a.object([&](json::ObjectWriter& m) {
                m.field("role", "user");
                m.field("content", user);
                m.field("cache", true);
            });
        });
        w.object("metadata", [](json::ObjectWriter& m) {
            m.field("z", nullptr);
            m.field("a", 1.5);
        });
    }
};

TEST_F(ModelHTTPTest, HeaderOrderAndBodyBytesOfASmallRequest) {
    server.enqueue(ScriptedReply::answer(200, R"({"ok":true})", {{"x-request-id", "req_7"}}));
    const ModelHTTP client = http();
    // The caller's accept value must be replaced by application/json without losing its place in
    // the list, and User-Agent is added at the end.
    const HTTPHeaders headers{{"x-api-key", "k-test"}, {"accept", "text/plain"}, {"anthropic-version", "2023-06-01"}};

    HTTPResponse answer = client.response("POST", "/v1/messages", {}, headers,
                                          client.jsonBody(SmallRequest{.user = "hi"}), Duration::seconds(300), {});

    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.requestID(), "req_7");
    // Keys are sorted at each level, so max_tokens comes first although model was written first.
    // The null field is kept as null and not left out.
    const std::string golden =
        R"({"max_tokens":5,"messages":[{"cache":true,"content":"hi","role":"user"}],"metadata":{"a":1.5,"z":null},)"
        R"("model":"claude\/x","system":"a\/b"})";
    ASSERT_EQ(transport->sent().size(), 1u);
    const HTTPRequest sent = transport->sent()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, server.url("/v1/messages"));
    EXPECT_EQ(sent.timeout, Duration::seconds(300));
    EXPECT_EQ(sent.body, HTTPBody::data(golden, "application/json"));
    const std::vector<HTTPHeaders::Field> expected{{"x-api-key", "k-test"},
                                                   {"Accept", "application/json"},
                                                   {"anthropic-version", "2023-06-01"},
                                                   {"User-Agent", "ruvel/0.1.1"}};
    EXPECT_EQ(sent.headers.fields(), expected);

    // On the wire: the same bytes, and the headers in that order.
    const test::RecordedRequest wire = server.requests().at(0);
    EXPECT_EQ(wire.body, golden);
    EXPECT_EQ(wire.headers.value("Content-Type"), "application/json");
    // The wire may carry further headers from the transport, so only the expected ones are picked
    // out. Names are matched without regard to case and noted in the expected spelling, which
    // leaves order and values to compare.
    std::vector<HTTPHeaders::Field> ours;
    for (const auto& field : wire.headers) {
        for (const auto& want : expected) {
            if (headerNameEquals(field.name, want.name)) ours.push_back({want.name, field.value});
        }
    }
    EXPECT_EQ(ours, expected);
}

// Throws a ModelError of its own, to show that even this type does not pass through jsonBody
// unchanged.
struct Unencodable {
    void encode(json::ObjectWriter&) const { throw ModelError::network(P::openai, "inner", Kind::other); }
};

TEST_F(ModelHTTPTest, BodiesAreBuiltWithoutFailingOrNotAtAll) {
    const ModelHTTP client = http(P::openai);
    // Ill-formed UTF-8 is replaced, never dropped or sent raw.
    EXPECT_EQ(client.jsonBody(SmallRequest{.model = "m", .user = "x\xFFy"}),
              HTTPBody::data(R"({"max_tokens":5,"messages":[{"cache":true,"content":"x)"
                             "\xEF\xBF\xBD"
                             R"(y","role":"user"}],"metadata":{"a":1.5,"z":null},"model":"m","system":"a\/b"})",
                             "application/json"));
    // Keys are escaped too, and sorted by their bytes.
    json::JSONValue tree = json::JSONValue::object(
        {{"b/c", json::JSONValue::string("/")}, {"B", json::JSONValue::array({json::JSONValue::object()})}});
    // "B" is 0x42 and "b" is 0x62, so the capital sorts first.
    EXPECT_EQ(ModelHTTP::requestBodyBytes(tree), R"({"B":[{}],"b\/c":"\/"})");

    auto error = thrown<ModelError>([&] { client.jsonBody(Unencodable{}); });
    ASSERT_TRUE(error);
    // The text "inner" must be gone, replaced by a fixed message under the client's own provider.
    EXPECT_EQ(*error, ModelError::network(P::openai, "cannot build the request body", Kind::other));
    EXPECT_EQ(error->description(), "network error talking to OpenAI: cannot build the request body");
    EXPECT_TRUE(transport->sent().empty());
}

TEST_F(ModelHTTPTest, QueryItemsArePercentEncodedInOrder) {
    server.enqueue(ScriptedReply::answer(200, "{}"));
    const ModelHTTP client = http(P::openrouter);
    client.response("GET", "/v1/models", {{"b", "x/y&z=1"}, {"a b", "caf\xC3\xA9+"}}, {}, HTTPBody::none(),
                    ModelClients::apiTimeout, {});
    // Items keep the order given, b before "a b". A space becomes %20 and not a plus, a real plus
    // becomes %2b, and hex digits are lower case.
    EXPECT_EQ(server.requests().at(0).target, "/v1/models?b=x%2fy%26z%3d1&a%20b=caf%c3%a9%2b");
}

TEST_F(ModelHTTPTest, AnUnusableBaseSendsNothing) {
    // No scheme, a scheme other than HTTP, or a space in the host: each must fail before the
    // transport is called.
    for (std::string base : {"", "api.openai.com", "not a url", "ftp://127.0.0.1", "http://exa mple.com"}) {
        auto error = thrown<ModelError>([&] { get(http(P::openai, base), "/v1/models"); });
        ASSERT_TRUE(error) << base;
        EXPECT_EQ(*error, ModelError::network(P::openai, "invalid base URL", Kind::other)) << base;
        EXPECT_EQ(error->code(), "network_error");
        EXPECT_EQ(error->errorClass(), C::transient);
    }
    EXPECT_TRUE(transport->sent().empty());
}

TEST_F(ModelHTTPTest, TooManyRequestsTwiceSendsExactlyTwoRequests) {
    server.enqueue(ScriptedReply::answer(429, R"({"error":{"type":"rate_limit_error"}})"));
    server.enqueue(ScriptedReply::answer(429, R"({"error":{"type":"rate_limit_error"},"request_id":"req_2"})",
                                         {{"request-id", "hdr"}}));
    // Must stay unused. A client that retried twice would reach it and succeed, and no error would
    // be thrown.
    server.enqueue(ScriptedReply::answer(200, "{}"));

    auto error = thrown<ModelError>([&] { get(http(), "/v1/models"); });

    ASSERT_TRUE(error);
    // req_2 occurs only in the second reply, so the last failure is the one reported; its body id
    // also wins over the "hdr" header.
    EXPECT_EQ(*error, ModelError::api(P::anthropic, 429, C::transient, "rate_limit_error", "req_2"));
    EXPECT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(waits.waits.size(), 1u);
    // The wait starts at the policy's 5 seconds and may be lengthened, but by less than half.
    EXPECT_GE(waits.waits[0], Duration::seconds(5));
    EXPECT_LT(waits.waits[0], Duration::milliseconds(7500));
}

// The first failure must leave no trace: the caller gets the body and request id of the second
// reply.
TEST_F(ModelHTTPTest, AServerErrorThenSuccessReturnsTheAnswer) {
    server.enqueue(ScriptedReply::answer(503));
    server.enqueue(ScriptedReply::answer(200, R"({"data":[]})", {{"x-request-id", "r2"}}));
    HTTPResponse answer = get(http(P::openai), "/v1/models");
    EXPECT_EQ(answer.body, R"({"data":[]})");
    EXPECT_EQ(answer.requestID(), "r2");
    EXPECT_EQ(server.requests().size(), 2u);
}

// A 401 would fail the same way again, so there is one request and no wait. The id comes from the
// header because OpenAI bodies are not read for it.
TEST_F(ModelHTTPTest, OtherStatusesAreNotRepeated) {
    server.enqueue(ScriptedReply::answer(401, R"({"error":{"code":"invalid_api_key"}})", {{"x-request-id", "h1"}}));
    auto error = thrown<ModelError>([&] { get(http(P::openai), "/v1/models"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ModelError::api(P::openai, 401, C::key, "invalid_api_key", "h1"));
    EXPECT_EQ(error->description(), "OpenAI returned HTTP 401 (invalid_api_key) (request id h1)");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(waits.waits.empty());
}

TEST_F(ModelHTTPTest, AClosedPortIsOneAttemptAndAConnectionFailure) {
    std::string base;
    {
        // The server is destroyed at the end of this block, which leaves an address where nothing
        // listens any more.
        ScriptedServer gone;
        base = gone.url("");
    }
    auto error = thrown<ModelError>([&] { get(http(P::local, base), "/v1/models"); });
    ASSERT_TRUE(error);
    // get_if gives null if the error is of another case, so the assertion guards the access to
    // kind.
    const auto* network = std::get_if<ModelError::Network>(&error->value());
    ASSERT_TRUE(network);
    EXPECT_EQ(network->kind, Kind::cannotConnect);
    EXPECT_TRUE(error->isConnectionFailure());
    EXPECT_EQ(error->code(), "network_error");
    // Only the start is compared, because the rest of the message comes from the system and may
    // vary.
    EXPECT_EQ(error->description().rfind("network error talking to Local: ", 0), 0u) << error->description();
    EXPECT_EQ(transport->sent().size(), 1u);
    EXPECT_TRUE(waits.waits.empty());
}

TEST_F(ModelHTTPTest, ATimeoutIsANetworkErrorWithCodeTimeout) {
    // The server stays silent for 3 s against a timeout of 300 ms, so the client gives up first. A
    // timeout is not retried, hence the single request below.
    server.enqueue(ScriptedReply::silence(3s));
    auto error = thrown<ModelError>([&] {
        http(P::openai).response("GET", "/v1/models", {}, {}, HTTPBody::none(), Duration::milliseconds(300), {});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "timeout");
    EXPECT_FALSE(error->isConnectionFailure());
    EXPECT_EQ(transport->sent().size(), 1u);
}

TEST_F(ModelHTTPTest, CancellationEndsTheRetryWaitAsCancellation) {
    server.enqueue(ScriptedReply::answer(503));
    std::stop_source stop;
    // Built by hand with a sleeper that really waits; the fixture's recorder returns at once and
    // would leave no wait to cancel.
    const ModelHTTP client{P::openai, server.url(""), transport, ModelClients::retryPolicy, Sleeper::task()};
    // Waits until the first request has arrived, so the stop does not come before anything was
    // sent. The thread joins when it is destroyed, before the stop source it refers to.
    std::jthread canceller([&] {
        if (server.waitForRequests(1)) stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(get(client, "/v1/models", {}, stop.get_token()), Cancelled);
    // The policy would have waited at least 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(server.requests().size(), 1u);
}

struct Reply {
    std::string id;
    std::optional<std::string> note;
    std::int64_t count = 0;
    // Indexing demands the field, so a missing or null id is an error, while decodeIfPresent turns
    // both cases into nullopt.
    static Reply decode(const json::In& in) {
        return {in["id"].string(), in.decodeIfPresent<std::string>("note"), in["count"].int64()};
    }
    bool operator==(const Reply&) const = default;
};

TEST_F(ModelHTTPTest, DecodingAnswers) {
    const ModelHTTP client = http(P::openai);
    // A null note reads as absent, and the unknown field "extra" is ignored.
    EXPECT_EQ(client.decode<Reply>(R"({"id":"a","note":null,"count":2,"extra":[1]})", "message", nullopt),
              (Reply{"a", nullopt, 2}));

    struct Row {
        std::string body;
        std::string message;
    };
    // Missing, null and wrongly typed fields each have their own wording with the field's path,
    // while text that is not JSON at all, even an empty body, gives one fixed message.
    for (const Row& row : {Row{R"({"count":2})", "missing field `id`"},
                           Row{R"({"id":null,"count":2})", "invalid null, expected String at `id`"},
                           Row{R"({"id":"a","count":"2"})", "invalid type, expected Int at `count`"},
                           Row{"<html>", "invalid JSON"}, Row{"", "invalid JSON"}}) {
        auto error = thrown<ModelError>([&] { client.decode<Reply>(row.body, "models", "req_5"); });
        ASSERT_TRUE(error) << row.body;
        EXPECT_EQ(*error, ModelError::parse(P::openai, "models", row.message, "req_5"));
        EXPECT_EQ(error->description(),
                  "unexpected models response from OpenAI: " + row.message + " (request id req_5)");
    }
}

TEST_F(ModelHTTPTest, AnswersKeepTheirWhiteSpaceButMayNotBeBlank) {
    const ModelHTTP client = http(P::local);
    EXPECT_EQ(client.answer("  text\n", "r"), (GenerateResult{"  text\n", "r"}));
    // Blank covers Unicode white space too: the last entry is a no-break space and a line
    // separator. Usable text is returned untouched, including its outer spaces.
    for (std::string blank : {"", " \n\t \r\n", "\u00A0\u2028"}) {
        auto error = thrown<ModelError>([&] { client.answer(blank, "r"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ModelError::answer(P::local, ModelError::AnswerProblem::empty, "r"));
        EXPECT_EQ(error->code(), "empty_answer");
    }
}

TEST(ModelClients, Constants) {
    EXPECT_EQ(ModelClients::apiTimeout, Duration::seconds(60));
    EXPECT_EQ(ModelClients::maxOutputTokens, 16000);
    // The retry tests above depend on these values: one retry explains the two requests after a
    // repeated 429, and 5 s is the lower bound of the wait.
    EXPECT_EQ(ModelClients::retryPolicy, (RetryPolicy{1, Duration::seconds(5), Duration::seconds(60), false}));
}

}  // namespace
}  // namespace ruvel
