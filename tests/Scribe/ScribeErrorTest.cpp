/*
 * Pins down how a ScribeError is made and what it reports. An error answer goes through
 * `classify`, which reads the JSON body and the status and yields a class, an optional code and an
 * optional request id; `fromResponse` then adds the id from the headers where the body has none.
 * Transport failures, unreadable answers and local file errors have their own ways in and end up
 * in the same accessors. The tests compare whole values and exact texts, so a change of wording or
 * of precedence fails here.
 */
#include <gtest/gtest.h>

#include "HTTP/TransportError.h"
#include "Scribe/ScribeError.h"

namespace ruvel {
namespace {

using Class = ScribeError::Class;
using Kind = ScribeError::Kind;

// The class is settled in three steps: a quota marker in the body wins, then a code known to the
// table, then the status. By status alone, 401 and 403 give `key`, 402 gives `quota`, 429 and 500
// upwards give `transient`, and the other statuses tried give `rejected`. A body that is not JSON
// or has no usable `detail` is no error in itself; it simply leaves the status to decide.
TEST(ScribeError, ClassifiesErrorAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        Class errorClass;
        // Empty when the body offers no acceptable code. The "http_401" style of code is not
        // filled in at this stage but by `code()` on the finished error.
        std::optional<std::string> code;
        std::optional<std::string> requestID;
    };
    // The two lengths sit on either side of the limit: 64 characters are kept as a code and 65 are
    // dropped.
    const std::string longCode(65, 'a');
    const std::string longestCode(64, 'a');
    // A 503 with code `invalid_file_type` is `rejected`, because the table comes before the
    // status. A 401 with status member `quota_exceeded` and code `invalid_api_key` is `quota`, yet
    // it still reports `invalid_api_key`, so class and code can come from different members. If
    // the code is unusable, as in "x y", the quota marker becomes the code. For a list, only the
    // first element's `type` counts, and a first element that is not an object yields nothing.
    const Case cases[] = {
        {"401 empty body", 401, "", Class::key, {}, {}},
        {"403 by status", 403, "{}", Class::key, {}, {}},
        {"402 not JSON", 402, "<html>payment</html>", Class::quota, {}, {}},
        {"429 by status", 429, "null", Class::transient, {}, {}},
        {"418 below 500", 418, "[]", Class::rejected, {}, {}},
        {"500 and above", 502, "\"oops\"", Class::transient, {}, {}},
        {"status member only matters for quota",
         400,
         R"({"detail":{"status":"invalid_audio"}})",
         Class::rejected,
         {},
         {}},
        {"code and request id", 400, R"({"detail":{"code":"invalid_audio","request_id":"R-1.x_2"}})", Class::rejected,
         "invalid_audio", "R-1.x_2"},
        {"quota test before the code table",
         401,
         R"({"detail":{"status":"quota_exceeded","code":"invalid_api_key"}})",
         Class::quota,
         "invalid_api_key",
         {}},
        {"quota by code", 400, R"({"detail":{"code":"quota_exceeded"}})", Class::quota, "quota_exceeded", {}},
        {"quota by type",
         400,
         R"({"detail":{"type":"quota_exceeded","code":"x y"}})",
         Class::quota,
         "quota_exceeded",
         {}},
        {"quota as detail text", 429, R"({"detail":"quota_exceeded"})", Class::quota, "quota_exceeded", {}},
        {"other detail text", 429, R"({"detail":"Too many requests, slow down"})", Class::transient, {}, {}},
        {"list: first type is the code",
         422,
         R"({"detail":[{"type":"value_error","msg":"x"},{"type":"invalid_audio"}]})",
         Class::rejected,
         "value_error",
         {}},
        {"list: known type classifies",
         500,
         R"({"detail":[{"type":"invalid_file_type"}]})",
         Class::rejected,
         "invalid_file_type",
         {}},
        {"list: first element not an object",
         503,
         R"({"detail":["invalid_audio",{"type":"invalid_audio"}]})",
         Class::transient,
         {},
         {}},
        {"list: empty", 401, R"({"detail":[]})", Class::key, {}, {}},
        {"code table",
         500,
         R"({"detail":{"code":"rate_limit_exceeded"}})",
         Class::transient,
         "rate_limit_exceeded",
         {}},
        {"code table before the status",
         503,
         R"({"detail":{"code":"invalid_file_type"}})",
         Class::rejected,
         "invalid_file_type",
         {}},
        {"unknown code, status decides", 404, R"({"detail":{"code":"not_found"}})", Class::rejected, "not_found", {}},
        {"65 characters", 500, R"({"detail":{"code":")" + longCode + R"("}})", Class::transient, {}, {}},
        {"64 characters", 500, R"({"detail":{"code":")" + longestCode + R"("}})", Class::transient, longestCode, {}},
        {"space in code", 400, R"({"detail":{"code":"invalid audio"}})", Class::rejected, {}, {}},
        {"slash in code", 401, R"({"detail":{"code":"a/b","request_id":"a/b"}})", Class::key, {}, {}},
        {"non-ASCII code", 401, R"({"detail":{"code":"caf\u00e9"}})", Class::key, {}, {}},
        {"empty code", 401, R"({"detail":{"code":""}})", Class::key, {}, {}},
        {"code of the wrong type", 401, R"({"detail":{"code":7,"request_id":["r"]}})", Class::key, {}, {}},
        {"detail at another level", 401, R"({"error":{"detail":{"code":"quota_exceeded"}}})", Class::key, {}, {}},
        {"top-level list", 401, R"([{"detail":"quota_exceeded"}])", Class::key, {}, {}},
        {"truncated JSON", 402, R"({"detail":{"code":"invalid_audio")", Class::quota, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScribeError::classify(c.status, c.body), (ScribeError::Classified{c.errorClass, c.code, c.requestID}))
            << c.name;
    }
}

// Lookup is by exact match, so another letter case or a trailing space makes a code unknown. No
// value means that the table has no opinion and `classify` goes on to the status.
TEST(ScribeError, CodeTable) {
    struct Case {
        const char* code;
        std::optional<Class> errorClass;
    };
    const Case cases[] = {
        {"insufficient_credits", Class::quota},
        {"quota_exceeded", Class::quota},
        {"invalid_api_key", Class::key},
        {"missing_api_key", Class::key},
        {"insufficient_permissions", Class::key},
        {"subscription_required", Class::key},
        {"model_access_denied", Class::key},
        {"feature_not_available", Class::key},
        {"rate_limit_exceeded", Class::transient},
        {"concurrent_limit_exceeded", Class::transient},
        {"system_busy", Class::transient},
        {"internal_error", Class::transient},
        {"service_unavailable", Class::transient},
        {"maintenance", Class::transient},
        {"invalid_audio", Class::rejected},
        {"invalid_audio_format", Class::rejected},
        {"invalid_file_type", Class::rejected},
        {"audio_too_long", Class::rejected},
        {"audio_too_short", Class::rejected},
        {"request_too_large", Class::rejected},
        {"Invalid_Audio", std::nullopt},
        {"invalid_audio ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ScribeError::classOf(c.code), c.errorClass) << c.code;
}

// Conversion works in both directions and is case sensitive, so "Quota" is not a name. The order
// of `allCases` is checked as well.
TEST(ScribeError, ClassNamesRoundTrip) {
    const std::pair<Class, const char*> names[] = {
        {Class::transient, "transient"}, {Class::rejected, "rejected"}, {Class::quota, "quota"}, {Class::key, "key"}};
    for (const auto& [errorClass, name] : names) {
        EXPECT_EQ(scribeErrorClassTable.toRaw(errorClass), name);
        EXPECT_EQ(scribeErrorClassTable.fromRaw(name), errorClass);
    }
    EXPECT_EQ(scribeErrorClassTable.fromRaw("Quota"), std::nullopt);
    EXPECT_EQ(scribeErrorClassTable.allCases(),
              (std::array{Class::transient, Class::rejected, Class::quota, Class::key}));
}

TEST(ScribeError, DerivedValuesAndTexts) {
    struct Case {
        ScribeError error;
        Class errorClass;
        std::optional<int> status;
        std::string code;
        std::optional<std::string> requestID;
        std::string text;
    };
    // Only API errors have a status, and all the other kinds are `transient`. Without a code from
    // the service, `code()` makes one from the status, but the text leaves it out: 401 gives
    // "http_401" and just "ElevenLabs returned HTTP 401", whereas `invalid_audio` is shown in
    // brackets. A request id, where there is one, always comes last. For network errors the flag
    // alone chooses between "timeout" and "network_error", whatever the message says.
    const Case cases[] = {
        {ScribeError::api(401, Class::key, std::nullopt, std::nullopt),
         Class::key,
         401,
         "http_401",
         {},
         "ElevenLabs returned HTTP 401"},
        {ScribeError::api(400, Class::rejected, "invalid_audio", "R1"), Class::rejected, 400, "invalid_audio", "R1",
         "ElevenLabs returned HTTP 400 (invalid_audio) (request id R1)"},
        {ScribeError::api(503, Class::transient, std::nullopt, "R2"), Class::transient, 503, "http_503", "R2",
         "ElevenLabs returned HTTP 503 (request id R2)"},
        {ScribeError::network("operation timed out", true),
         Class::transient,
         {},
         "timeout",
         {},
         "network error talking to ElevenLabs: operation timed out"},
        {ScribeError::network("connection refused", false),
         Class::transient,
         {},
         "network_error",
         {},
         "network error talking to ElevenLabs: connection refused"},
        {ScribeError::parse("subscription", "missing field `tier`", std::nullopt),
         Class::transient,
         {},
         "unexpected_response",
         {},
         "unexpected subscription response from ElevenLabs: missing field `tier`"},
        {ScribeError::parse("transcript", "invalid JSON", "R3"),
         Class::transient,
         {},
         "unexpected_response",
         "R3",
         "unexpected transcript response from ElevenLabs: invalid JSON (request id R3)"},
        {ScribeError::io("disk full"), Class::transient, {}, "local_io_error", {}, "i/o error: disk full"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorClass(), c.errorClass) << c.text;
        EXPECT_EQ(c.error.status(), c.status) << c.text;
        EXPECT_EQ(c.error.code(), c.code) << c.text;
        EXPECT_EQ(c.error.requestID(), c.requestID) << c.text;
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
}

// The id in the body wins over the one from the headers, but only if it is well formed: "not an
// id" contains spaces, so "header-id" is used instead. With neither, the error has no id.
TEST(ScribeError, FromResponsePrefersTheBodysRequestID) {
    EXPECT_EQ(
        ScribeError::fromResponse(400, R"({"detail":{"code":"invalid_audio","request_id":"body-id"}})", "header-id"),
        ScribeError::api(400, Class::rejected, "invalid_audio", "body-id"));
    EXPECT_EQ(
        ScribeError::fromResponse(400, R"({"detail":{"code":"invalid_audio","request_id":"not an id"}})", "header-id"),
        ScribeError::api(400, Class::rejected, "invalid_audio", "header-id"));
    EXPECT_EQ(ScribeError::fromResponse(429, "", std::nullopt), ScribeError::api(429, Class::transient, {}, {}));
}

// The code contains spaces and is dropped as malformed, and the `message` member is not quoted at
// all. That leaves only the status in the text, which matters because descriptions may be logged
// or shown and a service may repeat a key in its answer.
TEST(ScribeError, BodyTextNeverReachesTheDescription) {
    const std::string body = R"({"detail":{"code":"bad key sk_live_123","message":"key sk_live_123 refused"}})";
    const auto error = ScribeError::fromResponse(401, body, std::nullopt);
    EXPECT_EQ(error.description(), "ElevenLabs returned HTTP 401");
    EXPECT_EQ(error.description().find("sk_live"), std::string::npos);
}

TEST(ScribeError, FromTransportError) {
    using TK = TransportError::Kind;
    // Among the transport kinds only `timeout` changes the result, by setting the flag that
    // `code()` reads. The message is carried over unchanged in every case.
    for (TK kind : {TK::cannotConnect, TK::connect, TK::timeout, TK::request, TK::other}) {
        ScribeError error(TransportError(kind, "m"));
        EXPECT_EQ(error, ScribeError::network("m", kind == TK::timeout));
        EXPECT_EQ(error.kind(), Kind::network);
        EXPECT_EQ(error.code(), kind == TK::timeout ? "timeout" : "network_error");
    }
}

}  // namespace
}  // namespace ruvel
