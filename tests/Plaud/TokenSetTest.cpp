/*
 * Checks the two Base64 encoders, the reading of a JWT's expiry, and the time arithmetic of
 * TokenSet, mostly with tables of cases run through one loop. Tokens are built in memory by
 * tokenWith, and every instant is passed in as a value, so no test waits or reads a clock. The
 * groups build on each other: the expiry tests need the encoder to be right, and the TokenSet
 * tests need the expiry reader. Limits are tested on both sides, down to one nanosecond where a
 * refresh or an expiry is decided.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "Plaud/Base64URL.h"
#include "Plaud/PlaudRecords.h"
#include "Plaud/TokenSet.h"

namespace ruvel {

// gtest finds this through argument-dependent lookup, so it has to stand in ruvel itself and not
// in the unnamed namespace below. Failed comparisons then show a readable time.
inline void PrintTo(const Timestamp& t, std::ostream* out) { *out << t.rfc3339(); }

namespace {

// A token whose payload is `claims`, encoded as a service would.
std::string tokenWith(const std::string& claims, const std::string& header = "eyJhbGciOiJIUzI1NiJ9") {
    // The last piece is a fixed text that does not depend on the claims, so these tests work only
    // while no signature is checked.
    return header + "." + base64URLEncode(claims) + ".c2lnbmF0dXJl";
}

TEST(Base64URL, Vectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Lengths of 1, 2 and 3 bytes give 2, 3 and 4 characters, without padding. The bytes FB FF
    // split into the six-bit values 62, 63 and 60, which gives "-_8" and so covers both characters
    // that differ from standard Base64. The zero bytes need an explicit length, because a string
    // made from a plain literal would end at the first of them.
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "-_8"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFF\xFF\xFF", "____"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64URLEncode(c.bytes), c.text);
        EXPECT_EQ(base64URLDecode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The bytes FB FF come out as "+/8=" here and as "-_8" in the URL form.
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xFB\xFF", "+/8="},
        {"client-1:", "Y2xpZW50LTE6"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
}

TEST(Base64URL, RefusedTexts) {
    // "Z" and "Zm9vY" leave one character over after groups of four, and its six bits cannot fill
    // a byte. The others hold padding, a character of the standard alphabet, white space or a dot.
    for (const char* text : {"Z", "Zm9vY", "-_8=", "Zg==", "Zm=v", "+/8", "Zm 9v", "Zm9v\n", "Zm9v."}) {
        EXPECT_EQ(base64URLDecode(text), std::nullopt) << text;
    }
}

TEST(JWTExpiry, ReadsTheExpClaim) {
    const std::string payload = base64URLEncode(R"({"exp":1700000000,"sub":"x"})");
    std::string padded = payload;
    while (padded.size() % 4 != 0) padded += "=";
    // Guards the padded case below: the 28 bytes of JSON encode to 38 characters, so two "=" are
    // added. A payload whose length is a multiple of four would test nothing.
    ASSERT_NE(padded, payload);
    struct Case {
        std::string token;
        std::optional<Timestamp> expiry;
    };
    const Timestamp at(1'700'000'000, 0);
    // An expiry outside the range of Timestamp gives no value instead of the nearest limit; each
    // limit stands here beside its neighbour one second further out. Padding at the end of the
    // payload is accepted, although base64URLDecode alone refuses it.
    const std::vector<Case> cases = {
        {tokenWith(R"({"exp":1700000000})"), at},
        {"h." + payload, at},          // no third piece
        {"." + payload, at},           // empty first piece
        {"h." + padded + ".s", at},    // "=" at the end of the payload
        {"h." + payload + "..s", at},  // more pieces than three
        {tokenWith(R"({"exp":-377705116800})"), Timestamp(Timestamp::lowestSeconds, 0)},
        {tokenWith(R"({"exp":253402300799})"), Timestamp(Timestamp::highestSeconds, 0)},
        {tokenWith(R"({"exp":-377705116801})"), std::nullopt},
        {tokenWith(R"({"exp":253402300800})"), std::nullopt},
        {tokenWith(R"({"exp":9223372036854775808})"), std::nullopt},
        {tokenWith(R"({"exp":1.5})"), std::nullopt},
        {tokenWith(R"({"exp":"1700000000"})"), std::nullopt},
        {tokenWith(R"({"exp":null})"), std::nullopt},
        {tokenWith(R"({"iat":1})"), std::nullopt},
        {tokenWith("[1700000000]"), std::nullopt},
        {tokenWith("not json"), std::nullopt},
        {"opaque-token", std::nullopt},
        {"", std::nullopt},
        {"h..s", std::nullopt},     // empty payload
        {"h.e+8.s", std::nullopt},  // standard Base64 characters
        {"h.e/8.s", std::nullopt},
        {"h.Z.s", std::nullopt},  // length that leaves 1
    };
    for (const auto& c : cases) EXPECT_EQ(jwtExpiry(c.token), c.expiry) << c.token;
}

TEST(TokenSet, ObtainedAtFloorsMillisecondsWithinTheRange) {
    struct Case {
        std::int64_t milliseconds;
        Timestamp at;
    };
    // Rounding goes down, also before 1970: -1001 ms is second -2 plus 999 ms, not second -1 minus
    // 1 ms. One millisecond outside either limit gives the epoch, which makes the set look decades
    // old.
    const std::vector<Case> cases = {
        {1'700'000'000'999, Timestamp(1'700'000'000, 999'000'000)},
        {-1, Timestamp(-1, 999'000'000)},
        {-1001, Timestamp(-2, 999'000'000)},
        {Timestamp::lowestSeconds * 1000, Timestamp(Timestamp::lowestSeconds, 0)},
        {Timestamp::highestSeconds * 1000, Timestamp(Timestamp::highestSeconds, 0)},
        {Timestamp::lowestSeconds * 1000 - 1, Timestamp::unixEpoch()},
        {Timestamp::highestSeconds * 1000 + 1, Timestamp::unixEpoch()},
        {INT64_MAX, Timestamp::unixEpoch()},
        {INT64_MIN, Timestamp::unixEpoch()},
    };
    // The parentheses around TokenSet{...} keep the macro from splitting its argument at the
    // commas.
    for (const auto& c : cases)
        EXPECT_EQ((TokenSet{"a", "r", "bearer", c.milliseconds}).obtainedAt(), c.at) << c.milliseconds;

    // Such a set always needs a refresh.
    EXPECT_TRUE((TokenSet{"a", "r", "bearer", INT64_MAX}).needsRefresh(Timestamp(1'700'000'000, 0)));
}

TEST(TokenSet, MadeFromATokenResponse) {
    TokenResponse response{"A", "R", "Bearer", 3600u};
    // 999,999,999 ns become 999 ms: the rest is cut off, not rounded up into the next second. The
    // response's 3600 has no counterpart in the set.
    EXPECT_EQ(TokenSet::from(response, Timestamp(1'700'000'000, 999'999'999)),
              (TokenSet{"A", "R", "Bearer", 1'700'000'000'999}));
    // Second -1 plus half a second is -0.5 s, hence -500 ms.
    EXPECT_EQ(TokenSet::from(response, Timestamp(-1, 500'000'000)).obtainedAtMilliseconds, -500);
}

TEST(TokenSet, FallbackLifetimesForTokensWithoutExpiry) {
    TokenSet tokens{"opaque", "also-opaque", "bearer", 1'700'000'000'000};
    // Without a readable "exp", the access token counts as valid for one day and the refresh token
    // for seven, both from the time they were obtained.
    EXPECT_EQ(tokens.accessExpiresAt(), Timestamp(1'700'000'000 + 86'400, 0));
    EXPECT_EQ(tokens.refreshExpiresAt(), Timestamp(1'700'000'000 + 604'800, 0));

    TokenSet carried{tokenWith(R"({"exp":1700000600})"), tokenWith(R"({"exp":1800000000})"), "bearer",
                     1'700'000'000'000};
    // A token's own "exp" wins over the fallback, whether it is earlier, as here with 600 s, or
    // later, as for the refresh token.
    EXPECT_EQ(carried.accessExpiresAt(), Timestamp(1'700'000'600, 0));
    EXPECT_EQ(carried.refreshExpiresAt(), Timestamp(1'800'000'000, 0));
    // The sums stay inside what a Timestamp holds.
    EXPECT_EQ((TokenSet{"a", "r", "bearer", Timestamp::highestSeconds * 1000}).refreshExpiresAt(),
              Timestamp::highest());
}

TEST(TokenSet, ExpiryBoundaries) {
    const Timestamp obtained(1'700'000'000, 0);
    const Duration nanosecond = Duration::nanoseconds(1);
    // Only the access expiry varies between these sets, and it is written in whole seconds.
    auto set = [&](Timestamp accessExpiry) {
        return TokenSet{tokenWith(R"({"exp":)" + std::to_string(accessExpiry.seconds()) + "}"), "opaque", "bearer",
                        obtained.milliseconds()};
    };
    const Timestamp twelveHours = obtained + Duration::seconds(43'200);

    // Age: exactly 12 hours is not yet too old, one nanosecond more is.
    TokenSet fresh = set(twelveHours + Duration::seconds(3600));
    // The access token still has an hour left here, so age alone decides.
    EXPECT_FALSE(fresh.needsRefresh(twelveHours));
    EXPECT_TRUE(fresh.needsRefresh(twelveHours + nanosecond));

    // Margin: expiring exactly 300 s from now is fine, 299.999 s is not.
    TokenSet soon = set(obtained + Duration::seconds(1000));
    const Timestamp exp = obtained + Duration::seconds(1000);
    // The set is only 700 s old at this point, so the margin alone decides.
    EXPECT_FALSE(soon.needsRefresh(exp - Duration::seconds(300)));
    EXPECT_TRUE(soon.needsRefresh(exp - Duration::milliseconds(299'999)));
    EXPECT_TRUE(soon.needsRefresh(exp - Duration::seconds(300) + nanosecond));
    EXPECT_TRUE(soon.needsRefresh(exp + Duration::seconds(5)));  // already expired

    // Both limits at once: exactly 12 hours old and exactly 300 s left.
    EXPECT_FALSE(set(twelveHours + Duration::seconds(300)).needsRefresh(twelveHours));

    // A clock set back: a negative age is judged by the access expiry alone.
    EXPECT_FALSE(fresh.needsRefresh(obtained - Duration::seconds(86'400)));
    // The age is -100 s, but only 95 s are left until the access expiry, less than the margin of
    // 300 s.
    EXPECT_TRUE(set(obtained - Duration::seconds(5)).needsRefresh(obtained - Duration::seconds(100)));

    // The refresh token has expired at its expiry instant, not a nanosecond before.
    TokenSet opaque{"a", "r", "bearer", obtained.milliseconds()};
    const Timestamp refreshEnd = obtained + Duration::seconds(604'800);
    EXPECT_FALSE(opaque.refreshExpired(refreshEnd - nanosecond));
    EXPECT_TRUE(opaque.refreshExpired(refreshEnd));
    EXPECT_TRUE(opaque.refreshExpired(refreshEnd + nanosecond));
}

TEST(TokenSet, PrintedFormShowsNoToken) {
    TokenSet tokens{"access-secret", "refresh-secret", "bearer", -5};
    EXPECT_EQ(tokens.description(), "TokenSet(token_type: bearer, obtained_at: -5, ..)");
    // gtest must print a set through its description; a printer that showed the fields would put
    // the tokens into the message of a failed comparison.
    EXPECT_EQ(testing::PrintToString(tokens), tokens.description());
    // An optional has a printer of its own in gtest, which must end up at the same form for the
    // value inside.
    const std::string optional = testing::PrintToString(std::optional<TokenSet>(tokens));
    EXPECT_EQ(optional.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace ruvel
