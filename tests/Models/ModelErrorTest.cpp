/*
 * Checks how a provider's HTTP status and error body become a ModelError, and what such an error
 * reports afterwards. Classification yields an error class, an optional code and an optional
 * request id; fromResponse combines these with the id from the headers, while the api, network,
 * parse and answer factories build errors directly. Two parameterised tables hold the bulk of the
 * cases, and single tests cover oversized or deeply nested bodies, identifier rules, raw values
 * and equality. The tests also fix which parts of a body may appear in the description.
 */
#include <gtest/gtest.h>

#include <string>

#include "Models/ModelError.h"

namespace ruvel {
namespace {

using P = ModelProvider;
using C = ModelError::Class;
using Problem = ModelError::AnswerProblem;
using Kind = TransportError::Kind;
using std::nullopt;

// One answer from a provider and the classification it must give. Status and body are chosen
// freely, so a row can pair a body with a status that would mean something else on its own.
struct ClassifyRow {
    const char* name;
    P provider;
    int status;
    std::string body;
    // Without a telling body the status decides: 401 and 403 give key, 402 gives quota, 408, 429
    // and 5xx give transient, and 400 or 404 give rejected. The local server differs, since 401
    // and 402 are plain rejections there.
    C expectedClass;
    // Null when the body offers no usable identifier. For OpenAI the error's code is tried first
    // and its type second, so a null or malformed code such as "bad code" still leaves the type as
    // the answer.
    std::optional<std::string> code;
    // Filled in by the Anthropic row whose body has a well-formed id. An id in an OpenAI or
    // OpenRouter body must leave this null, as must an Anthropic one containing a space.
    std::optional<std::string> requestID = nullopt;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ClassifyRow& row) { return out << row.name; }

class Classify : public testing::TestWithParam<ClassifyRow> {};

// Runs once for each row of the table below.
TEST_P(Classify, ClassCodeAndRequestID) {
    const ClassifyRow& row = GetParam();
    // The three results are compared as one value, so a right class with a wrong code still fails.
    EXPECT_EQ(ModelError::classify(row.provider, row.status, row.body),
              (ModelError::Classified{row.expectedClass, row.code, row.requestID}));
}

// One character more than an identifier may have; substr(1) of it gives the longest one allowed,
// 64 characters.
const std::string longType(65, 'a');

// Many rows differ from a neighbour in one respect, to show what a rule depends on. The credit
// phrase gives credit_balance at 400, whatever its case, but at 402 the plain type is kept, and an
// array in place of the message does not count. Likewise context_length_exceeded becomes too_long
// for the local server and stays as it is for OpenAI. The function at the end turns row.name into
// the test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ModelError, Classify,
    testing::Values(
        ClassifyRow{"AnthropicCreditBalanceInCapitals", P::anthropic, 400,
                    R"({"error":{"type":"invalid_request_error","message":"Your CREDIT Balance is too low"}})",
                    C::quota, "credit_balance"},
        ClassifyRow{"AnthropicInvalidRequestWithoutThePhrase", P::anthropic, 400,
                    R"({"error":{"type":"invalid_request_error","message":"max_tokens too large"}})", C::rejected,
                    "invalid_request_error"},
        ClassifyRow{"AnthropicCreditPhraseOnlyCountsFor400", P::anthropic, 402,
                    R"({"error":{"type":"invalid_request_error","message":"credit balance"}})", C::quota,
                    "invalid_request_error"},
        ClassifyRow{"AnthropicCreditMessageThatIsNoString", P::anthropic, 400,
                    R"({"error":{"type":"invalid_request_error","message":["credit balance"]}})", C::rejected,
                    "invalid_request_error"},
        ClassifyRow{
            "AnthropicKeyWithBodyRequestID", P::anthropic, 401,
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},"request_id":"req_011"})",
            C::key, "authentication_error", "req_011"},
        ClassifyRow{"AnthropicOverloadedKeepsItsType", P::anthropic, 529, R"({"error":{"type":"overloaded_error"}})",
                    C::transient, "overloaded_error"},
        ClassifyRow{"AnthropicBillingError", P::anthropic, 400, R"({"error":{"type":"billing_error"}})", C::quota,
                    "billing_error"},
        ClassifyRow{"AnthropicRequestIDWithASpaceIsDropped", P::anthropic, 500,
                    R"({"error":{"type":"api_error"},"request_id":"req 1"})", C::transient, "api_error"},
        ClassifyRow{"OpenAIInsufficientQuota", P::openai, 429,
                    R"({"error":{"code":"insufficient_quota","type":"insufficient_quota"}})", C::quota,
                    "insufficient_quota"},
        ClassifyRow{"OpenAINullCodeFallsBackToType", P::openai, 429, R"({"error":{"code":null,"type":"requests"}})",
                    C::transient, "requests"},
        ClassifyRow{"OpenAIMalformedCodeFallsBackToType", P::openai, 400,
                    R"({"error":{"code":"bad code","type":"invalid_request_error"}})", C::rejected,
                    "invalid_request_error"},
        ClassifyRow{"OpenAIRequestIDInTheBodyIsNeverRead", P::openai, 401,
                    R"({"error":{"code":"invalid_api_key"},"request_id":"req_1"})", C::key, "invalid_api_key"},
        ClassifyRow{"OpenAIErrorThatIsNoObject", P::openai, 400, R"({"error":"insufficient_quota"})", C::rejected,
                    nullopt},
        ClassifyRow{"OpenAITooLongIsRejectedWhateverTheStatus", P::openai, 503, R"({"error":{"code":"too_long"}})",
                    C::rejected, "too_long"},
        ClassifyRow{"LocalContextLengthExceeded", P::local, 400, R"({"error":{"code":"context_length_exceeded"}})",
                    C::rejected, "too_long"},
        ClassifyRow{"LocalExceedContextSize", P::local, 400, R"({"error":{"type":"exceed_context_size_error"}})",
                    C::rejected, "too_long"},
        ClassifyRow{"LocalContextCodeOnlyForTheLocalServer", P::openai, 400,
                    R"({"error":{"code":"context_length_exceeded"}})", C::rejected, "context_length_exceeded"},
        ClassifyRow{"Local401IsNoKeyFailure", P::local, 401, "", C::rejected, nullopt},
        ClassifyRow{"Local402IsNoQuotaFailure", P::local, 402, "", C::rejected, nullopt},
        ClassifyRow{"LocalQuotaCodeIsRejected", P::local, 429, R"({"error":{"code":"insufficient_quota"}})",
                    C::rejected, "insufficient_quota"},
        ClassifyRow{"LocalServerErrorStaysTransient", P::local, 500, "", C::transient, nullopt},
        ClassifyRow{"ElevenLabsBodyIsNotRead", P::elevenlabs, 503, R"({"error":{"code":"insufficient_quota"}})",
                    C::transient, nullopt},
        ClassifyRow{"OpenRouterBodyIsNotRead", P::openrouter, 402,
                    R"({"error":{"code":"too_long","type":"x"},"request_id":"r"})", C::quota, nullopt},
        ClassifyRow{"HTMLBody", P::openai, 502, "<html><body>Bad gateway</body></html>", C::transient, nullopt},
        ClassifyRow{"EmptyBody", P::anthropic, 403, "", C::key, nullopt},
        ClassifyRow{"TopLevelArray", P::anthropic, 400, R"([{"error":{"type":"billing_error"}}])", C::rejected,
                    nullopt},
        ClassifyRow{"TypeOf65CharactersIsDropped", P::anthropic, 400, R"({"error":{"type":")" + longType + R"("}})",
                    C::rejected, nullopt},
        ClassifyRow{"TypeOf64CharactersIsKept", P::anthropic, 400,
                    R"({"error":{"type":")" + longType.substr(1) + R"("}})", C::rejected, longType.substr(1)},
        ClassifyRow{"TypeWithASpaceIsDropped", P::anthropic, 400, R"({"error":{"type":"invalid request"}})",
                    C::rejected, nullopt},
        ClassifyRow{"NonASCIITypeIsDropped", P::openai, 400, R"({"error":{"code":"caf\u00e9"}})", C::rejected, nullopt},
        ClassifyRow{"NumericCodeIsDropped", P::openai, 400, R"({"error":{"code":42}})", C::rejected, nullopt},
        ClassifyRow{"Timeout408", P::openai, 408, "", C::transient, nullopt},
        ClassifyRow{"Status404", P::openai, 404, "", C::rejected, nullopt},
        ClassifyRow{"Status402", P::openai, 402, "", C::quota, nullopt},
        ClassifyRow{"Status599", P::anthropic, 599, "", C::transient, nullopt}),
    [](const testing::TestParamInfo<ClassifyRow>& row) { return std::string(row.param.name); });

// A billing_error at status 400 would normally mean quota. The padding alone is as long as the
// limit, so the whole body exceeds it and the status has the last word: rejected, with no code.
TEST(ModelError, ClassifyingAHugeBodyReadsOnlyTheStatus) {
    std::string body = R"({"error":{"type":"billing_error"},"padding":")";
    body.append(ModelError::maxClassifiedBodyBytes, 'x');
    // Closing the string and the object keeps the JSON valid, so that size is the only reason left
    // for ignoring the body.
    body += "\"}";
    EXPECT_EQ(ModelError::classify(P::anthropic, 400, body), (ModelError::Classified{C::rejected, nullopt, nullopt}));
}

TEST(ModelError, ClassifyingDeeplyNestedJSONDoesNotFail) {
    // Unclosed brackets are invalid JSON, but a recursive parser would go down many levels before
    // finding out and could exhaust the stack.
    std::string body(100'000, '[');
    EXPECT_EQ(ModelError::classify(P::openai, 500, body).errorClass, C::transient);
    // This time the brackets balance, so the text is valid JSON and depth is the only difficulty.
    // Either way the class must follow from the status.
    body = std::string(10'000, '[') + std::string(10'000, ']');
    EXPECT_EQ(ModelError::classify(P::openai, 400, body).errorClass, C::rejected);
}

TEST(ModelError, FromResponseTakesTheBodyRequestIDBeforeTheHeaders) {
    const std::string body = R"({"error":{"type":"authentication_error"},"request_id":"req_body"})";
    // Both ids are present and the body's wins. The header's id is the fallback, and with neither
    // the error has none.
    EXPECT_EQ(ModelError::fromResponse(P::anthropic, 401, body, "req_header"),
              ModelError::api(P::anthropic, 401, C::key, "authentication_error", "req_body"));
    // Other providers never read the body's id.
    EXPECT_EQ(ModelError::fromResponse(P::openai, 401, R"({"error":{"code":"invalid_api_key"},"request_id":"b"})",
                                       "req_header"),
              ModelError::api(P::openai, 401, C::key, "invalid_api_key", "req_header"));
    EXPECT_EQ(ModelError::fromResponse(P::anthropic, 500, "", nullopt),
              ModelError::api(P::anthropic, 500, C::transient, nullopt, nullopt));
}

TEST(ModelError, NoTextOfTheBodyReachesTheDescription) {
    const std::string body =
        R"({"error":{"type":"invalid_request_error","message":"credit balance low; key sk-secret-123"},"request_id":"sk secret"})";
    // The message is searched for the credit phrase but never copied. The body's request id has a
    // space, so it is no identifier and gives way to "hdr" from the headers. What remains in the
    // description is the provider, the status, a fixed code and that id.
    ModelError error = ModelError::fromResponse(P::anthropic, 400, body, "hdr");
    EXPECT_EQ(error.description(), "Anthropic returned HTTP 400 (credit_balance) (request id hdr)");
}

// An error built by one of the factories, or from a TransportError, and what each accessor must
// return for it.
struct PropertiesRow {
    const char* name;
    ModelError error;
    C expectedClass;
    // Not optional, unlike the code in a classification: an API error without one reports its
    // status instead, for example http_503.
    std::string code;
    // Set for API errors alone; the network, parse and answer rows expect null because they record
    // no HTTP status.
    std::optional<int> status;
    std::optional<std::string> requestID;
    // True for cannotConnect but not for connect, which the table uses for a failed TLS setup:
    // there the connection failed for another reason than a refusal.
    bool connectionFailure;
    std::string description;
};

std::ostream& operator<<(std::ostream& out, const PropertiesRow& row) { return out << row.name; }

class Properties : public testing::TestWithParam<PropertiesRow> {};

// Reads one error through all its accessors, so that class, code and text cannot drift apart.
TEST_P(Properties, ClassCodeStatusAndText) {
    const PropertiesRow& row = GetParam();
    EXPECT_EQ(row.error.errorClass(), row.expectedClass);
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.status(), row.status);
    EXPECT_EQ(row.error.requestID(), row.requestID);
    EXPECT_EQ(row.error.isConnectionFailure(), row.connectionFailure);
    EXPECT_EQ(row.error.description(), row.description);
    // Code that catches std::exception sees only what(), so it must carry the same text as
    // description().
    EXPECT_STREQ(row.error.what(), row.description.c_str());
}

// For network errors the kind picks the code: timeout has its own, and the other kinds listed
// share network_error. For unusable answers the problem picks both code and class. Too long and
// refused are rejected, while empty, truncated, failed and invalid are transient. A request id is
// appended to the text only when there is one.
INSTANTIATE_TEST_SUITE_P(
    ModelError, Properties,
    testing::Values(
        PropertiesRow{"ApiWithCodeAndRequestID",
                      ModelError::api(P::anthropic, 400, C::quota, "credit_balance", "req_1"), C::quota,
                      "credit_balance", 400, "req_1", false,
                      "Anthropic returned HTTP 400 (credit_balance) (request id req_1)"},
        PropertiesRow{"ApiWithoutCode", ModelError::api(P::elevenlabs, 503, C::transient, nullopt, nullopt),
                      C::transient, "http_503", 503, nullopt, false, "ElevenLabs returned HTTP 503"},
        PropertiesRow{"ApiWithRequestIDOnly", ModelError::api(P::openrouter, 429, C::transient, nullopt, "r-9"),
                      C::transient, "http_429", 429, "r-9", false, "OpenRouter returned HTTP 429 (request id r-9)"},
        PropertiesRow{"NetworkTimeout", ModelError::network(P::openai, "operation timed out", Kind::timeout),
                      C::transient, "timeout", nullopt, nullopt, false,
                      "network error talking to OpenAI: operation timed out"},
        PropertiesRow{"NetworkCannotConnect",
                      ModelError(TransportError(Kind::cannotConnect, "connection refused"), P::local), C::transient,
                      "network_error", nullopt, nullopt, true, "network error talking to Local: connection refused"},
        PropertiesRow{"NetworkConnect", ModelError::network(P::openai, "tls failed", Kind::connect), C::transient,
                      "network_error", nullopt, nullopt, false, "network error talking to OpenAI: tls failed"},
        PropertiesRow{"ParseWithRequestID",
                      ModelError::parse(P::anthropic, "message", "missing field `content`", "req_2"), C::transient,
                      "unexpected_response", nullopt, "req_2", false,
                      "unexpected message response from Anthropic: missing field `content` (request id req_2)"},
        PropertiesRow{"ParseWithoutRequestID", ModelError::parse(P::openai, "models", "invalid JSON", nullopt),
                      C::transient, "unexpected_response", nullopt, nullopt, false,
                      "unexpected models response from OpenAI: invalid JSON"},
        PropertiesRow{"AnswerTooLongFromLocal", ModelError::answer(P::local, Problem::tooLong, nullopt), C::rejected,
                      "too_long", nullopt, nullopt, false, "unusable answer from Local (too_long)"},
        PropertiesRow{"AnswerEmptyWithRequestID", ModelError::answer(P::openai, Problem::empty, "req_3"), C::transient,
                      "empty_answer", nullopt, "req_3", false,
                      "unusable answer from OpenAI (empty_answer) (request id req_3)"},
        PropertiesRow{"AnswerRefused", ModelError::answer(P::anthropic, Problem::refused, nullopt), C::rejected,
                      "refused", nullopt, nullopt, false, "unusable answer from Anthropic (refused)"},
        PropertiesRow{"AnswerTruncated", ModelError::answer(P::anthropic, Problem::truncated, nullopt), C::transient,
                      "truncated", nullopt, nullopt, false, "unusable answer from Anthropic (truncated)"},
        PropertiesRow{"AnswerFailed", ModelError::answer(P::openai, Problem::failed, nullopt), C::transient,
                      "response_failed", nullopt, nullopt, false, "unusable answer from OpenAI (response_failed)"},
        PropertiesRow{"AnswerInvalid", ModelError::answer(P::openrouter, Problem::invalid, nullopt), C::transient,
                      "invalid_answer", nullopt, nullopt, false, "unusable answer from OpenRouter (invalid_answer)"}),
    [](const testing::TestParamInfo<PropertiesRow>& row) { return std::string(row.param.name); });

TEST(ModelError, RawValuesParseExactly) {
    // The order of the cases is part of the expectation, so reordering the table fails here even
    // if each name still converts.
    EXPECT_EQ(modelErrorClassTable.allCases(), (std::array{C::transient, C::rejected, C::quota, C::key}));
    for (C c : modelErrorClassTable.allCases())
        EXPECT_EQ(modelErrorClassTable.fromRaw(modelErrorClassTable.toRaw(c)), c);
    // Parsing is exact: a capital letter fails, and so does "empty" below, because the raw value
    // of that case is "empty_answer".
    EXPECT_EQ(modelErrorClassTable.fromRaw("Key"), nullopt);
    EXPECT_EQ(answerProblemTable.fromRaw("empty_answer"), Problem::empty);
    EXPECT_EQ(answerProblemTable.fromRaw("empty"), nullopt);
    EXPECT_EQ(answerProblemTable.allCases(), (std::array{Problem::truncated, Problem::refused, Problem::empty,
                                                         Problem::failed, Problem::invalid, Problem::tooLong}));
}

TEST(ModelError, Identifiers) {
    // Accepted are 1 to 64 ASCII letters, digits, underscores, hyphens and dots; the last entry
    // has exactly 64 characters.
    for (std::string_view text : {std::string_view("a"), std::string_view("req_01-A.b"), std::string_view("0"),
                                  std::string_view(longType).substr(1)}) {
        EXPECT_TRUE(ModelError::isIdentifier(text)) << text;
    }
    // Each entry breaks one rule: empty, a space, a slash, bytes outside ASCII, a line break, and
    // 65 characters.
    for (std::string_view text :
         {std::string_view(""), std::string_view("a b"), std::string_view("a/b"), std::string_view("caf\xC3\xA9"),
          std::string_view("a\nb"), std::string_view(longType)}) {
        EXPECT_FALSE(ModelError::isIdentifier(text)) << text;
    }
}

TEST(ModelError, EqualityIsByCaseAndPayload) {
    // Equality looks at the whole payload. Starting from two equal errors, the next lines change
    // the kind, the provider and the request id in turn, and each change alone must make them
    // differ.
    EXPECT_EQ(ModelError::network(P::openai, "m", Kind::other), ModelError::network(P::openai, "m", Kind::other));
    EXPECT_NE(ModelError::network(P::openai, "m", Kind::other), ModelError::network(P::openai, "m", Kind::request));
    EXPECT_NE(ModelError::network(P::openai, "m", Kind::other), ModelError::network(P::local, "m", Kind::other));
    EXPECT_NE(ModelError::parse(P::openai, "m", "x", nullopt), ModelError::parse(P::openai, "m", "x", "r"));
}

}  // namespace
}  // namespace ruvel
