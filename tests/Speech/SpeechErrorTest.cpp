/*
 * Checks how errors of the ElevenLabs client and of the model clients turn into one SpeechError
 * with a class, a code, a status, a request ID and a text. Two tables of rows run through the same
 * parameterised test, one for ScribeError and one for ModelError. The plain tests after them cover
 * local and model errors, equality, the names of the classes, and the wrapper that converts errors
 * thrown by a callable while letting others through.
 */
#include <gtest/gtest.h>

#include "Base/FileSystemError.h"
#include "HTTP/TransportError.h"
#include "Speech/SpeechError.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using C = SpeechErrorClass;
using P = ModelProvider;
using Kind = TransportError::Kind;
using std::nullopt;
using test::thrown;

struct ConversionRow {
    const char* name;
    // The variant lets one test body serve both error types, so the two tables cannot drift apart
    // in what they check.
    std::variant<ScribeError, ModelError> error;
    SpeechFailure expected;
};

// GoogleTest prints a parameter through this operator, so a failing row is reported by its name
// instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const ConversionRow& row) { return out << row.name; }

// The ScribeError rows fix an order of precedence for the class. A quota sign comes first: a 401
// with status quota_exceeded and code invalid_api_key is quota, though it keeps that code. A known
// code comes next and beats the HTTP status, so a 503 with invalid_file_type is rejected and not
// transient. Only then does the status decide, as with 401 for key and 402 for quota.
class Conversion : public testing::TestWithParam<ConversionRow> {};

// The code and request ID have fallbacks. Without a usable code the status supplies one, such as
// http_402, and the description leaves it out as it would only repeat the number. A request ID in
// the body wins over the header's, so req_9 is kept over hdr, but a malformed one like "a b" gives
// way to the header.
TEST_P(Conversion, KeepsClassCodeStatusRequestIDAndText) {
    const ConversionRow& row = GetParam();
    // The visitor picks the SpeechError constructor for whichever error type the row holds.
    SpeechError converted = std::visit([](const auto& error) { return SpeechError(error); }, row.error);
    EXPECT_EQ(converted.kind(), SpeechError::Kind::failed);
    EXPECT_EQ(converted.failure(), row.expected);
    // The text is held in the failure and also given by the error itself, and the two must agree.
    EXPECT_EQ(converted.description(), row.expected.description);
}

// At 65 characters this code is too long to be accepted, so its row falls back to http_400. It is
// defined ahead of the table because the row builds its JSON body from it.
const std::string longCode(65, 'c');

// ElevenLabs answers go through the client's own classification first.
INSTANTIATE_TEST_SUITE_P(
    FromScribeError, Conversion,
    testing::Values(
        ConversionRow{
            "NetworkTimeout",
            ScribeError(TransportError(Kind::timeout, "operation timed out")),
            {C::transient, "timeout", nullopt, nullopt, "network error talking to ElevenLabs: operation timed out"}},
        ConversionRow{"NetworkFailure",
                      ScribeError::network("connection refused", false),
                      {C::transient, "network_error", nullopt, nullopt,
                       "network error talking to ElevenLabs: connection refused"}},
        ConversionRow{
            "InvalidKey",
            ScribeError::fromResponse(401, R"({"detail":{"code":"invalid_api_key","request_id":"req_9"}})", "hdr"),
            {C::key, "invalid_api_key", 401, "req_9",
             "ElevenLabs returned HTTP 401 (invalid_api_key) (request id req_9)"}},
        ConversionRow{"EmptyBody401",
                      ScribeError::fromResponse(401, "", nullopt),
                      {C::key, "http_401", 401, nullopt, "ElevenLabs returned HTTP 401"}},
        ConversionRow{"NotJSON402",
                      ScribeError::fromResponse(402, "<html>pay</html>", nullopt),
                      {C::quota, "http_402", 402, nullopt, "ElevenLabs returned HTTP 402"}},
        ConversionRow{"StatusMemberOnlyForQuota",
                      ScribeError::fromResponse(400, R"({"detail":{"status":"invalid_audio"}})", nullopt),
                      {C::rejected, "http_400", 400, nullopt, "ElevenLabs returned HTTP 400"}},
        ConversionRow{
            "CodeAndRequestID",
            ScribeError::fromResponse(400, R"({"detail":{"code":"invalid_audio","request_id":"R-1"}})", nullopt),
            {C::rejected, "invalid_audio", 400, "R-1",
             "ElevenLabs returned HTTP 400 (invalid_audio) (request id R-1)"}},
        ConversionRow{
            "QuotaTestComesFirst",
            ScribeError::fromResponse(401, R"({"detail":{"status":"quota_exceeded","code":"invalid_api_key"}})",
                                      nullopt),
            {C::quota, "invalid_api_key", 401, nullopt, "ElevenLabs returned HTTP 401 (invalid_api_key)"}},
        ConversionRow{"QuotaAsDetailText",
                      ScribeError::fromResponse(429, R"({"detail":"quota_exceeded"})", nullopt),
                      {C::quota, "quota_exceeded", 429, nullopt, "ElevenLabs returned HTTP 429 (quota_exceeded)"}},
        ConversionRow{"ListTypeIsTheCode",
                      ScribeError::fromResponse(422, R"({"detail":[{"type":"value_error"}]})", nullopt),
                      {C::rejected, "value_error", 422, nullopt, "ElevenLabs returned HTTP 422 (value_error)"}},
        ConversionRow{
            "TableCodeOn500",
            ScribeError::fromResponse(500, R"({"detail":{"code":"rate_limit_exceeded"}})", nullopt),
            {C::transient, "rate_limit_exceeded", 500, nullopt, "ElevenLabs returned HTTP 500 (rate_limit_exceeded)"}},
        ConversionRow{
            "TableWinsOverStatus",
            ScribeError::fromResponse(503, R"({"detail":{"code":"invalid_file_type"}})", nullopt),
            {C::rejected, "invalid_file_type", 503, nullopt, "ElevenLabs returned HTTP 503 (invalid_file_type)"}},
        ConversionRow{
            "OverLongCodeAndBadRequestIDIgnored",
            ScribeError::fromResponse(400, R"({"detail":{"code":")" + longCode + R"(","request_id":"a b"}})", "hdr-1"),
            {C::rejected, "http_400", 400, "hdr-1", "ElevenLabs returned HTTP 400 (request id hdr-1)"}},
        ConversionRow{"ParseWithoutRequestID",
                      ScribeError::parse("subscription", "invalid JSON", nullopt),
                      {C::transient, "unexpected_response", nullopt, nullopt,
                       "unexpected subscription response from ElevenLabs: invalid JSON"}},
        ConversionRow{"ParseWithRequestID",
                      ScribeError::parse("transcript", "missing field `words`", "r1"),
                      {C::transient, "unexpected_response", nullopt, "r1",
                       "unexpected transcript response from ElevenLabs: missing field `words` (request id r1)"}},
        ConversionRow{
            "LocalFile",
            ScribeError::io("open failed: No such file or directory"),
            {C::transient, "local_io_error", nullopt, nullopt, "i/o error: open failed: No such file or directory"}}),
    [](const testing::TestParamInfo<ConversionRow>& row) { return std::string(row.param.name); });

// These rows add the rules that depend on the provider. Anthropic's low credit is recognised from
// the message whatever its case, so a 400 typed invalid_request_error becomes quota with the code
// credit_balance. A 401 means a bad key for OpenRouter but only rejected for the local provider.
// The local context_length_exceeded is renamed too_long. A timeout keeps its own code, while a
// failed connection is a plain network_error. Of the unusable answers, a refusal is rejected and
// an empty one is transient, so only the latter is marked as passing.
INSTANTIATE_TEST_SUITE_P(
    FromModelError, Conversion,
    testing::Values(
        ConversionRow{
            "CreditBalance",
            ModelError::fromResponse(
                P::anthropic, 400,
                R"({"error":{"type":"invalid_request_error","message":"credit BALANCE too low"},"request_id":"req_1"})",
                "hdr"),
            {C::quota, "credit_balance", 400, "req_1",
             "Anthropic returned HTTP 400 (credit_balance) (request id req_1)"}},
        ConversionRow{"OpenAIInsufficientQuota",
                      ModelError::fromResponse(P::openai, 429, R"({"error":{"code":"insufficient_quota"}})", "h2"),
                      {C::quota, "insufficient_quota", 429, "h2",
                       "OpenAI returned HTTP 429 (insufficient_quota) (request id h2)"}},
        ConversionRow{"OpenRouterKey",
                      ModelError::fromResponse(P::openrouter, 401, R"({"error":{"code":"x"}})", nullopt),
                      {C::key, "http_401", 401, nullopt, "OpenRouter returned HTTP 401"}},
        ConversionRow{"LocalKeyBecomesRejected",
                      ModelError::fromResponse(P::local, 401, "", nullopt),
                      {C::rejected, "http_401", 401, nullopt, "Local returned HTTP 401"}},
        ConversionRow{
            "LocalContextOverflow",
            ModelError::fromResponse(P::local, 400, R"({"error":{"code":"context_length_exceeded"}})", nullopt),
            {C::rejected, "too_long", 400, nullopt, "Local returned HTTP 400 (too_long)"}},
        ConversionRow{
            "Timeout",
            ModelError::network(P::openai, "operation timed out", Kind::timeout),
            {C::transient, "timeout", nullopt, nullopt, "network error talking to OpenAI: operation timed out"}},
        ConversionRow{
            "CannotConnect",
            ModelError::network(P::local, "connection refused", Kind::cannotConnect),
            {C::transient, "network_error", nullopt, nullopt, "network error talking to Local: connection refused"}},
        ConversionRow{"Parse",
                      ModelError::parse(P::openai, "transcription", "missing field `text`", "r3"),
                      {C::transient, "unexpected_response", nullopt, "r3",
                       "unexpected transcription response from OpenAI: missing field `text` (request id r3)"}},
        ConversionRow{"AnswerRefused",
                      ModelError::answer(P::openai, ModelError::AnswerProblem::refused, nullopt),
                      {C::rejected, "refused", nullopt, nullopt, "unusable answer from OpenAI (refused)"}},
        ConversionRow{"AnswerEmpty",
                      ModelError::answer(P::openrouter, ModelError::AnswerProblem::empty, "r4"),
                      {C::transient, "empty_answer", nullopt, "r4",
                       "unusable answer from OpenRouter (empty_answer) (request id r4)"}}),
    [](const testing::TestParamInfo<ConversionRow>& row) { return std::string(row.param.name); });

// The text is kept exactly as given, with no trimming and no replacement for an empty one: ""
// yields just the prefix "i/o error: ".
TEST(SpeechError, LocalFileFailures) {
    for (std::string text : {"read failed: Permission denied", "", "  spaced \n"}) {
        SpeechError error = SpeechError::io(text);
        EXPECT_EQ(error.failure(),
                  (SpeechFailure{C::transient, "local_io_error", nullopt, nullopt, "i/o error: " + text}));
        EXPECT_EQ(error.description(), "i/o error: " + text);
    }
}

TEST(SpeechError, ModelTextsAndEquality) {
    EXPECT_EQ(SpeechError::unavailable().description(), "the speech model is not downloaded");
    EXPECT_EQ(SpeechError::cannotLoad().description(), "the speech model cannot be loaded");
    EXPECT_STREQ(SpeechError::cannotLoad().what(), "the speech model cannot be loaded");
    EXPECT_EQ(SpeechError::unavailable(), SpeechError::unavailable());
    EXPECT_NE(SpeechError::unavailable(), SpeechError::cannotLoad());
    // The model errors carry no failure record, so a caller must check failure() before reading
    // through it.
    EXPECT_FALSE(SpeechError::unavailable().failure());

    // All five members are filled in, so that a change to any one of them, including clearing the
    // status, makes a real difference.
    const SpeechFailure base{C::quota, "c", 402, "r", "d"};
    EXPECT_EQ(SpeechError(base), SpeechError(base));
    // Works on a copy of the base and changes one member at a time. An inequality below can
    // therefore come only from that member, which proves that the comparison looks at it.
    auto changed = [&](auto change) {
        SpeechFailure other = base;
        change(other);
        return SpeechError(other);
    };
    EXPECT_NE(SpeechError(base), changed([](SpeechFailure& f) { f.errorClass = C::key; }));
    EXPECT_NE(SpeechError(base), changed([](SpeechFailure& f) { f.code = "x"; }));
    EXPECT_NE(SpeechError(base), changed([](SpeechFailure& f) { f.status = nullopt; }));
    EXPECT_NE(SpeechError(base), changed([](SpeechFailure& f) { f.requestID = "s"; }));
    EXPECT_NE(SpeechError(base), changed([](SpeechFailure& f) { f.description = "e"; }));
    // A failed error also differs from one of another kind, which has no failure to compare.
    EXPECT_NE(SpeechError(base), SpeechError::unavailable());
}

// The raw names are matched exactly, so "Quota" is not "quota". An unknown name gives nullopt
// instead of some default class. The order of allCases() is part of the check, so adding or moving
// a class means updating this test.
TEST(SpeechError, ClassNames) {
    EXPECT_EQ(speechErrorClassTable.allCases(), (std::array{C::transient, C::rejected, C::quota, C::key}));
    EXPECT_EQ(speechErrorClassTable.fromRaw("quota"), C::quota);
    EXPECT_EQ(speechErrorClassTable.toRaw(C::key), "key");
    EXPECT_EQ(speechErrorClassTable.fromRaw("Quota"), nullopt);
    EXPECT_EQ(speechErrorClassTable.fromRaw("paused"), nullopt);
}

// Only ScribeError and ModelError are converted by the wrapper. Cancelled, FileSystemError and an
// existing SpeechError leave it as they came, and a normal return value is handed back.
TEST(SpeechError, ConvertingLeavesEverythingElseAlone) {
    // The lambda only throws, so its return type would be deduced as void. Spelling out int covers
    // the wrapper with a callable that returns a value, next to the void ones below.
    auto scribe = thrown<SpeechError>([] { convertingToSpeechErrors([]() -> int { throw ScribeError::io("x"); }); });
    // An empty optional never equals a value, so this also fails when nothing was thrown.
    EXPECT_EQ(scribe, SpeechError::io("x"));
    auto model = thrown<SpeechError>(
        [] { convertingToSpeechErrors([] { throw ModelError::network(P::openai, "m", Kind::timeout); }); });
    ASSERT_TRUE(model);
    EXPECT_EQ(model->failure()->code, "timeout");

    EXPECT_THROW(convertingToSpeechErrors([] { throw Cancelled(); }), Cancelled);
    // An error that is already a SpeechError must not be wrapped again or lose its kind.
    EXPECT_EQ(thrown<SpeechError>([] { convertingToSpeechErrors([] { throw SpeechError::unavailable(); }); }),
              SpeechError::unavailable());
    // A bare FileSystemError is not turned into local_io_error here. A ScribeError made with io()
    // is, as the first check shows, so the conversion depends on the type and not on the cause.
    EXPECT_THROW(convertingToSpeechErrors([] { throw FileSystemError("open", ENOENT); }), FileSystemError);
    EXPECT_EQ(convertingToSpeechErrors([] { return 7; }), 7);
}

}  // namespace
}  // namespace ruvel
