/*
 * Checks how the service's JSON and timestamps become typed records, and how those records print.
 * Timestamps are tested first, because the recording tests build their expected values with
 * parsePlaudTime. The decoding tests then fix the exact failure text, including the path to the
 * bad member, and the difference between absent, null and wrong values. The last tests cover the
 * name shown for a user and make sure that printed records leak no secrets.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "JSON/DecodingError.h"
#include "Plaud/PlaudRecords.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using test::thrown;

// The one-line failure text of reading `body` as a Record, or "" when it reads.
template <class Record>
std::string failureOf(const std::string& body) {
    auto error = thrown<json::DecodingError>([&] { decodeRecord<Record>(body); });
    return error ? error->description() : "";
}

TEST(PlaudTime, AcceptedTexts) {
    struct Case {
        const char* text;
        const char* utc;
    };
    // A text without an offset is read as UTC. Otherwise the offset is subtracted: 14:07:09 at
    // +05:30 is 08:37:09 UTC, and at -23:59 it is 14:06:09 on the next day. A leap second, 60, is
    // held at 59 so that it stays within its minute.
    const Case cases[] = {
        {"2024-03-05 14:07:09", "2024-03-05T14:07:09Z"},
        {"2024-03-05T14:07:09.5+01:00", "2024-03-05T13:07:09.5Z"},
        {"2024-03-05t14:07:09z", "2024-03-05T14:07:09Z"},
        {"2024-03-05T14:07:60Z", "2024-03-05T14:07:59Z"},
        {"2024-03-05T14:07:09,123456789Z", "2024-03-05T14:07:09.123456789Z"},
        {"2024-03-05T14:07:09+0530", "2024-03-05T08:37:09Z"},
        {"2024-03-05T14:07:09+05:30", "2024-03-05T08:37:09Z"},
        {"2024-03-05T14:07:09+05", "2024-03-05T09:07:09Z"},
        {"2024-03-05T14:07:09-23:59", "2024-03-06T14:06:09Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePlaudTime(c.text).rfc3339(), c.utc) << c.text;
        // The second entry point must agree with the first. It reports a bad text as an empty
        // optional where parsePlaudTime throws, as the refused texts show.
        EXPECT_EQ(Timestamp::fromPlaudTime(c.text), parsePlaudTime(c.text)) << c.text;
    }
}

TEST(PlaudTime, RefusedTexts) {
    // Most entries break a single rule and sit right next to an accepted value, such as second 61
    // beside 60, ten fraction digits beside nine, or offset hour 24 beside 23.
    const char* cases[] = {
        "2024-02-30T00:00:00Z",             // no such day
        "2023-02-29T00:00:00Z",             // not a leap year
        "1900-02-29T00:00:00Z",             // divisible by 100, not by 400
        "2024-13-01T00:00:00Z",             // month 13
        "2024-03-05T24:00:00Z",             // hour 24
        "2024-03-05T14:60:00Z",             // minute 60
        "2024-03-05T14:07:61Z",             // second 61
        "2024-03-05T14:07Z",                // no seconds
        "2024-03-05T14:07:09.Z",            // fraction separator without digits
        "2024-03-05T14:07:09.1234567890Z",  // ten digits
        "2024-03-05T14:07:09+01:",          // offset without minutes
        "2024-03-05T14:07:09+24:00",        // offset hour 24
        "2024-03-05T14:07:09+01:60",        // offset minute 60
        "2024-03-05T14:07:09Z ",            // trailing blank
        "2024-03-05X14:07:09Z",             // another separator
        "24-03-05T14:07:09Z",               // two-digit year
        "",
    };
    for (const char* text : cases) {
        EXPECT_EQ(thrown<PlaudTimeError>([&] { parsePlaudTime(text); }), PlaudTimeError()) << text;
        EXPECT_EQ(Timestamp::fromPlaudTime(text), std::nullopt) << text;
    }
    EXPECT_EQ(PlaudTimeError().description(), "invalid timestamp");
}

TEST(PlaudRecords, FailureTexts) {
    const std::string item = R"({"id":"a","start_at":"2024-03-05 14:07:09","duration":1})";
    // Puts the item under test behind two good ones, so a correct path must say data[2]. An index
    // stuck at 0 would be noticed.
    auto page = [&](const std::string& third) { return R"({"data":[)" + item + "," + item + "," + third + "]}"; };
    struct Case {
        std::string body;
        std::string text;
    };
    // A missing member is reported at the object that lacks it, a null or wrong value at the
    // member's own path. A top level that isn't an object counts as invalid JSON, even where the
    // text is well-formed.
    const std::vector<Case> listCases = {
        {"not json", "invalid JSON"},
        {"", "invalid JSON"},
        {"[]", "invalid JSON"},
        {"null", "invalid JSON"},
        {"42", "invalid JSON"},
        {R"({"page":1})", "missing field `data`"},
        {page(R"({"start_at":"2024-03-05 14:07:09","duration":1})"), "missing field `id` at `data[2]`"},
        {page(R"({"id":null,"start_at":"2024-03-05 14:07:09","duration":1})"),
         "invalid null, expected String at `data[2].id`"},
        {page(R"({"id":"c","start_at":"2024-03-05T24:00:00Z","duration":1})"), "invalid value at `data[2].start_at`"},
        {page(R"({"id":"c","start_at":1709647629,"duration":1})"),
         "invalid type, expected String at `data[2].start_at`"},
        // The first key in reading order decides when several are wrong.
        {page(R"({"id":1,"start_at":"x","duration":-1})"), "invalid type, expected String at `data[2].id`"},
        {page(R"({"id":"c","name":3,"start_at":"x"})"), "invalid type, expected String at `data[2].name`"},
        {R"({"data":[{"id":"a","start_at":"2024-03-05 14:07:09"}]})", "missing field `duration` at `data[0]`"},
        {R"({"data":[],"page":-1})", "invalid value at `page`"},
    };
    for (const auto& c : listCases) EXPECT_EQ(failureOf<ListPage>(c.body), c.text) << c.body;

    // A detail is itself the top-level object, so its paths have no data prefix, and a missing
    // prefix is what tells them from the listing's.
    const std::vector<Case> detailCases = {
        {R"({"id":7,"start_at":"2024-03-05 14:07:09","duration":1})", "invalid type, expected String at `id`"},
        {R"({"id":"a","start_at":"2024-03-05 14:07:09","duration":1,"presigned_url":5})",
         "invalid type, expected String at `presigned_url`"},
    };
    for (const auto& c : detailCases) EXPECT_EQ(failureOf<RecordingDetail>(c.body), c.text) << c.body;
}

TEST(PlaudRecords, DurationMustBeAWholeUnsignedNumber) {
    // The text is inserted as raw JSON, so a case can be a number too large for any C++ integer, a
    // quoted string or a literal.
    auto withDuration = [](const std::string& duration) {
        return R"({"id":"a","start_at":"2024-03-05 14:07:09","duration":)" + duration + "}";
    };
    EXPECT_EQ(decodeRecord<RecordingSummary>(withDuration("0")).duration, 0u);
    // This is 2^64 - 1, the largest value that fits. It must arrive exactly, which a detour
    // through a double would prevent.
    EXPECT_EQ(decodeRecord<RecordingSummary>(withDuration("18446744073709551615")).duration, UINT64_MAX);
    EXPECT_EQ(failureOf<RecordingSummary>(withDuration("-1")), "invalid value at `duration`");
    EXPECT_EQ(failureOf<RecordingSummary>(withDuration("1.5")), "invalid value at `duration`");
    // One more than the largest value: it must be refused and not wrap round to 0. A number that
    // doesn't fit is an invalid value, while something that isn't a number is an invalid type.
    EXPECT_EQ(failureOf<RecordingSummary>(withDuration("18446744073709551616")), "invalid value at `duration`");
    EXPECT_EQ(failureOf<RecordingSummary>(withDuration("\"90000\"")), "invalid type, expected UInt64 at `duration`");
    EXPECT_EQ(failureOf<RecordingSummary>(withDuration("true")), "invalid type, expected UInt64 at `duration`");
}

TEST(PlaudRecords, AbsentAndNullMembers) {
    // A null name reads as an empty string and a null serial number as no value. The unknown
    // member "extra" is skipped, so new members in the service's answers don't break decoding.
    auto summary = decodeRecord<RecordingSummary>(
        R"({"id":"a","name":null,"start_at":"2024-03-05 14:07:09","duration":90000,"serial_number":null,"extra":[1]})");
    EXPECT_EQ(summary, (RecordingSummary{"a", "", parsePlaudTime("2024-03-05T14:07:09Z"), 90000, std::nullopt}));
    EXPECT_EQ(decodeRecord<RecordingSummary>(R"({"id":"a","start_at":"2024-03-05 14:07:09","duration":1})").name, "");

    // The blanks around the name must survive, since decoding doesn't trim.
    auto detail = decodeRecord<RecordingDetail>(
        R"({"id":"b","name":" Talk ","start_at":"2024-03-05T14:07:09Z","duration":5,"serial_number":"SN1",)"
        R"("presigned_url":"https://x.example/a.mp3"})");
    EXPECT_EQ(detail, (RecordingDetail{"b", " Talk ", parsePlaudTime("2024-03-05T14:07:09Z"), 5, "SN1",
                                       "https://x.example/a.mp3"}));
    EXPECT_EQ(
        decodeRecord<RecordingDetail>(R"({"id":"b","start_at":"2024-03-05T14:07:09Z","duration":5})").presignedURL,
        std::nullopt);

    // The page numbers are optional; the data array is not, as the failure texts above show.
    EXPECT_EQ(decodeRecord<ListPage>(R"({"data":[]})"), (ListPage{{}, std::nullopt, std::nullopt}));
    EXPECT_EQ(decodeRecord<ListPage>(R"({"data":[],"page":2,"page_size":100})"), (ListPage{{}, 2u, 100u}));
    EXPECT_EQ(decodeRecord<PlaudUser>(R"({"id":"u","nickname":null,"email":"x"})"), (PlaudUser{"u", std::nullopt}));
}

TEST(PlaudRecords, TokenTypeDefaultsOnlyWhenMissing) {
    // Members without the braces, so that each case can append its own token_type.
    const std::string tokens = R"("access_token":"A","refresh_token":"R")";
    EXPECT_EQ(decodeRecord<TokenResponse>("{" + tokens + "}"), (TokenResponse{"A", "R", "bearer", std::nullopt}));
    EXPECT_EQ(decodeRecord<TokenResponse>("{" + tokens + R"(,"token_type":"Bearer","expires_in":3600})"),
              (TokenResponse{"A", "R", "Bearer", 3600u}));
    // Unlike a recording's name, a null here is an error: the default stands in for a missing
    // member and not for a null one. A type that is given keeps its spelling, as "Bearer" does
    // above.
    EXPECT_EQ(failureOf<TokenResponse>("{" + tokens + R"(,"token_type":null})"),
              "invalid null, expected String at `token_type`");
    EXPECT_EQ(failureOf<TokenResponse>(R"({"access_token":"A","token_type":"bearer"})"),
              "missing field `refresh_token`");
}

TEST(PlaudRecords, DisplayName) {
    struct Case {
        std::optional<std::string> nickname;
        std::optional<std::string> shown;
    };
    // A nickname of nothing but white space counts as none, and that includes the no-break space
    // U+00A0. The blanks matter just for this test: " Ann " is shown untrimmed.
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
        {"\t\u00a0\n", std::nullopt}, {" Ann ", " Ann "}, {"Ann", "Ann"},
    };
    for (const auto& c : cases) EXPECT_EQ((PlaudUser{"u", c.nickname}).displayName(), c.shown);
}

TEST(PlaudRecords, PrintedFormsHideSecretsAndPersonalData) {
    PlaudUser user{"u-1", "Secret Nick"};
    EXPECT_EQ(user.description(), "PlaudUser(id: u-1, nickname: <redacted>)");
    // GoogleTest prints the values of a failed comparison, so its printer must give the redacted
    // form or a failing test would write the secrets to its output.
    EXPECT_EQ(testing::PrintToString(user), user.description());
    // An absent nickname prints the same as a present one, so the text doesn't even reveal whether
    // there is one.
    EXPECT_EQ(testing::PrintToString(PlaudUser{"u-1", std::nullopt}), "PlaudUser(id: u-1, nickname: <redacted>)");

    TokenResponse response{"access-secret", "refresh-secret", "bearer", 3600u};
    EXPECT_EQ(response.description(), "TokenResponse(token_type: bearer, ..)");
    EXPECT_EQ(testing::PrintToString(response), response.description());

    // The link counts as a secret because its query carries the signature that grants access.
    RecordingDetail detail{"r-1", "Private talk", parsePlaudTime("2024-03-05T14:07:09Z"),
                           5,     "SN",           "https://b.example/audio?X-Signature=link-secret"};
    RecordingSummary summary{"r-1", "Private talk", parsePlaudTime("2024-03-05T14:07:09Z"), 5, "SN"};
    ListPage page{{summary}, 1u, std::nullopt};
    EXPECT_EQ(testing::PrintToString(detail),
              "RecordingDetail(id: r-1, start_at: 2024-03-05T14:07:09Z, duration: 5, ..)");
    EXPECT_EQ(testing::PrintToString(summary),
              "RecordingSummary(id: r-1, start_at: 2024-03-05T14:07:09Z, duration: 5, ..)");
    // A page prints the number of its items and not the items themselves.
    EXPECT_EQ(testing::PrintToString(page), "ListPage(items: 1, page: 1, page_size: none)");
    // The optional is included because GoogleTest unwraps it and prints the value inside, which
    // must end up at the redacted form too.
    for (const std::string& printed :
         {testing::PrintToString(user), testing::PrintToString(response), testing::PrintToString(detail),
          testing::PrintToString(std::optional<TokenResponse>(response)), testing::PrintToString(page)}) {
        for (const char* secret : {"Secret Nick", "access-secret", "refresh-secret", "link-secret", "Private talk"}) {
            EXPECT_EQ(printed.find(secret), std::string::npos) << "a printed form shows personal data";
        }
    }
}

}  // namespace
}  // namespace ruvel
