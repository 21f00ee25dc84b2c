/*
 * Pins down how failures of the service are worded, classed and compared, and how they are made
 * from HTTP answers. The tests are mostly tables of an input and its expected result. The texts
 * come first, then the detail taken from an error body, and last checkStatus, which joins the two
 * by turning a response outside 2xx into an error with its detail and request ID.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/Error.h"
#include "Plaud/PlaudError.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::thrown;

TEST(PlaudError, TextsAndOutcomes) {
    struct Case {
        PlaudError error;
        std::string text;
        std::optional<Outcome> outcome;
    };
    // An empty outcome means that the error alone doesn't class the run. Among the statuses, 429
    // and those from 500 up count as unavailable, with 499 as the case just below.
    const std::vector<Case> cases = {
        {PlaudError::unauthorized("r-1"), "access token rejected (HTTP 401) (request id r-1)",
         Outcome::notAuthenticated},
        {PlaudError::unauthorized(std::nullopt), "access token rejected (HTTP 401)", Outcome::notAuthenticated},
        {PlaudError::notFound("r-2"), "not found (HTTP 404) (request id r-2)", std::nullopt},
        {PlaudError::notFound(std::nullopt), "not found (HTTP 404)", std::nullopt},
        {PlaudError::status(422, "bad page", "r-3"), "HTTP 422: bad page (request id r-3)", std::nullopt},
        {PlaudError::status(400, std::nullopt, std::nullopt), "HTTP 400", std::nullopt},
        {PlaudError::status(429, std::nullopt, std::nullopt), "HTTP 429", Outcome::unavailable},
        {PlaudError::status(500, std::nullopt, std::nullopt), "HTTP 500", Outcome::unavailable},
        {PlaudError::status(503, "down", std::nullopt), "HTTP 503: down", Outcome::unavailable},
        {PlaudError::status(499, std::nullopt, std::nullopt), "HTTP 499", std::nullopt},
        {PlaudError::network("timed out"), "network error: timed out", Outcome::unavailable},
        {PlaudError::parse("list", "missing field `data`", "r-4"),
         "unexpected list response: missing field `data` (request id r-4)", std::nullopt},
        {PlaudError::parse("token", "invalid JSON", std::nullopt), "unexpected token response: invalid JSON",
         std::nullopt},
        {PlaudError::refusedLink("not https"), "refusing to fetch link: not https", std::nullopt},
        {PlaudError::integrity("empty body"), "download integrity check failed: empty body", std::nullopt},
        {PlaudError::login("state mismatch"), "login failed: state mismatch", std::nullopt},
        {PlaudError::io("cannot open the downloaded file"), "i/o error: cannot open the downloaded file", std::nullopt},
        {PlaudError::notAuthenticated(), "not authenticated; log in to Plaud", Outcome::notAuthenticated},
        {PlaudError::linkExpired(), "storage link rejected (HTTP 403); it has probably expired", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
        EXPECT_EQ(c.error.outcome(), c.outcome) << c.text;
        // An empty optional equals neither value, so both predicates must be false for errors
        // without an outcome.
        EXPECT_EQ(c.error.isNotAuthenticated(), c.outcome == Outcome::notAuthenticated) << c.text;
        EXPECT_EQ(c.error.isUnavailable(), c.outcome == Outcome::unavailable) << c.text;
    }
    // The class decides a run's outcome also from inside a context.
    EXPECT_EQ(outcomeOf(ContextError("sync", PlaudError::notAuthenticated())), Outcome::notAuthenticated);
    // An error without an outcome of its own makes the run a plain failure.
    EXPECT_EQ(outcomeOf(PlaudError::status(422, std::nullopt, std::nullopt)), Outcome::failure);
}

TEST(PlaudError, EqualityLooksAtCaseAndPayload) {
    EXPECT_EQ(PlaudError::status(400, "x", "r"), PlaudError::status(400, "x", "r"));
    EXPECT_NE(PlaudError::status(400, "x", "r"), PlaudError::status(400, "x", std::nullopt));
    // The same text under a different kind must still compare as different.
    EXPECT_NE(PlaudError::network("x"), PlaudError::io("x"));
    EXPECT_NE(PlaudError::parse("list", "m", std::nullopt), PlaudError::parse("user", "m", std::nullopt));
}

TEST(PlaudError, ErrorDetail) {
    // A plain text detail is limited to 80 bytes and dropped when longer, not shortened. A message
    // from a list of errors is instead cut to 80 characters.
    const std::string eighty(80, 'a');
    // 40 two-byte letters: 80 bytes; one more makes 82.
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\u00e4";
    // 81 characters of which some are several scalars each: cut after the 80th character.
    std::string accented;
    // Each "e" with its combining accent is one character made of two scalars and three bytes. A
    // cut by bytes or scalars would end far too early or split a letter from its accent.
    for (int i = 0; i < 81; ++i) accented += "e\u0301";
    std::string firstEighty;
    for (int i = 0; i < 80; ++i) firstEighty += "e\u0301";
    struct Case {
        std::string body;
        std::optional<std::string> detail;
    };
    // From a list only the first entry's "msg" is used. Any other shape, an empty list or a body
    // that isn't JSON gives no detail, never an error of its own.
    const std::vector<Case> cases = {
        {R"({"detail":")" + eighty + R"("})", eighty},
        {R"({"detail":")" + eighty + R"(b"})", std::nullopt},
        {R"({"detail":")" + umlauts + R"("})", umlauts},
        {R"({"detail":")" + umlauts + "\u00e4" + R"("})", std::nullopt},
        {R"({"detail":[{"msg":")" + accented + R"(","loc":["page"]},{"msg":"second"}]})", firstEighty},
        {R"({"detail":[{"msg":"short"}]})", "short"},
        {R"({"detail":[]})", std::nullopt},
        {R"({"detail":["text"]})", std::nullopt},
        {R"({"detail":[{"message":"x"}]})", std::nullopt},
        {R"({"detail":[{"msg":3}]})", std::nullopt},
        {R"({"detail":{"msg":"x"}})", std::nullopt},
        {R"({"detail":null})", std::nullopt},
        {R"({"detail":5})", std::nullopt},
        {R"({"error":"x"})", std::nullopt},
        {R"("detail")", std::nullopt},
        {"<html>Bad gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(plaudErrorDetail(c.body), c.detail) << c.body;
}

TEST(PlaudError, CheckStatus) {
    // A 2xx response comes back unchanged, with its headers and body; 299 is the upper end of that
    // range.
    HTTPResponse ok{204, {{"x-request-id", "r"}}, "body"};
    EXPECT_EQ(checkStatus(ok), ok);
    EXPECT_EQ(checkStatus(HTTPResponse{299, {}, ""}).status, 299);

    struct Case {
        HTTPResponse response;
        PlaudError error;
    };
    // Header names match without regard to case, and x-request-id wins over request-id even when
    // it comes second. A 404 drops the body's detail. Redirects and 1xx codes are failures here as
    // well.
    const std::vector<Case> cases = {
        {{401, {{"X-Request-ID", "req-9"}}, ""}, PlaudError::unauthorized("req-9")},
        {{401, {}, ""}, PlaudError::unauthorized(std::nullopt)},
        {{401, {{"request-id", "b"}}, ""}, PlaudError::unauthorized("b")},
        {{401, {{"request-id", "b"}, {"x-request-id", "a"}}, ""}, PlaudError::unauthorized("a")},
        {{404, {}, R"({"detail":"no such file"})"}, PlaudError::notFound(std::nullopt)},
        {{422, {{"x-request-id", "q"}}, R"({"detail":"page too large"})"},
         PlaudError::status(422, "page too large", "q")},
        {{500, {}, "oops"}, PlaudError::status(500, std::nullopt, std::nullopt)},
        {{302, {{"Location", "https://elsewhere.example/"}}, ""}, PlaudError::status(302, std::nullopt, std::nullopt)},
        {{199, {}, ""}, PlaudError::status(199, std::nullopt, std::nullopt)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrown<PlaudError>([&] { checkStatus(c.response); }), c.error) << c.response.status;
    }
    EXPECT_EQ(thrown<PlaudError>([] {
                  checkStatus({401, {{"x-request-id", "abc"}}, ""});
              })->description(),
              "access token rejected (HTTP 401) (request id abc)");
}

}  // namespace
}  // namespace ruvel
