/*
 * Checks how SessionState::of turns stored tokens and a moment into a session case, and what each
 * case then answers about login and times. The first test moves the moment across each expiry, for
 * tokens that carry their own expiry and for tokens that don't. The second builds the cases
 * directly, so its accessor checks don't depend on of().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Plaud/Base64URL.h"
#include "Status/SessionState.h"

namespace ruvel {
namespace {

// A token whose payload carries the given "exp" claim.
std::string tokenExpiringAt(std::int64_t seconds) {
    // Only the middle of the three dot-separated parts depends on the argument: for 100 it is the
    // Base64URL form of {"exp":100}.
    return "eyJhbGciOiJIUzI1NiJ9." + base64URLEncode(R"({"exp":)" + std::to_string(seconds) + "}") + ".c2lnbmF0dXJl";
}

// Obtained at T with a millisecond part, so every span ends inside a second.
constexpr std::int64_t obtainedMs = 1'714'550'400'123;
const Timestamp tokensObtained = Timestamp::fromMilliseconds(obtainedMs);
// Taken off an expiry, this gives a moment just before it, which shows that the expiry instant
// itself already counts as expired.
constexpr Duration nanosecond = Duration::nanoseconds(1);

TEST(SessionState, AtTheBoundariesOfEachExpiry) {
    // With "exp" claims, in whole seconds.
    const Timestamp accessExp(1'714'554'000, 0);
    // This is 2,592,000 seconds, thirty days, after the whole second of obtainedMs; the access
    // claim above is 3,600 seconds after it. Neither matches the day and week used without claims,
    // so a claim that was ignored would show.
    const Timestamp refreshExp(1'717'142'400, 0);
    const TokenSet claimed{tokenExpiringAt(accessExp.seconds()), tokenExpiringAt(refreshExp.seconds()), "bearer",
                           obtainedMs};
    // Without: a day and a week from when the tokens were obtained.
    const TokenSet opaque{"access-1", "refresh-1", "bearer", obtainedMs};
    // Both fallback expiries keep the 123 milliseconds of tokensObtained, so rounding to whole
    // seconds would fail the cases one nanosecond before them.
    const Timestamp day = tokensObtained + Duration::seconds(86'400);
    const Timestamp week = tokensObtained + Duration::seconds(604'800);

    // Each later case carries less: Valid has both expiries, AccessExpired drops the access
    // expiry, and Expired keeps only the refresh expiry.
    const SessionState claimedValid{SessionState::Valid{accessExp, refreshExp, tokensObtained}};
    const SessionState claimedAccessExpired{SessionState::AccessExpired{refreshExp, tokensObtained}};
    const SessionState opaqueValid{SessionState::Valid{day, week, tokensObtained}};
    const SessionState opaqueAccessExpired{SessionState::AccessExpired{week, tokensObtained}};
    struct Case {
        // Points at one of the two sets above; null stands for no stored tokens and becomes an
        // empty optional in the loop.
        const TokenSet* tokens;
        Timestamp now;
        SessionState expected;
    };
    // The opaque case 60 seconds before tokensObtained expects Valid, so a clock that runs behind
    // the time of login doesn't end the session.
    const std::vector<Case> cases{
        {&claimed, tokensObtained, claimedValid},
        {&claimed, accessExp - nanosecond, claimedValid},
        {&claimed, accessExp, claimedAccessExpired},
        {&claimed, refreshExp - nanosecond, claimedAccessExpired},
        {&claimed, refreshExp, {SessionState::Expired{refreshExp}}},
        {&claimed, refreshExp + Duration::seconds(86'400), {SessionState::Expired{refreshExp}}},
        {&opaque, tokensObtained - Duration::seconds(60), opaqueValid},
        {&opaque, tokensObtained, opaqueValid},
        {&opaque, day - nanosecond, opaqueValid},
        {&opaque, day, opaqueAccessExpired},
        {&opaque, week - nanosecond, opaqueAccessExpired},
        {&opaque, week, {SessionState::Expired{week}}},
        {nullptr, tokensObtained, {SessionState::NotLoggedIn{}}},
    };
    for (const auto& c : cases) {
        const auto tokens = c.tokens ? std::optional(*c.tokens) : std::nullopt;
        EXPECT_EQ(SessionState::of(tokens, c.now), c.expected)
            << (c.tokens == &claimed ? "claimed " : "opaque ") << c.now.rfc3339();
    }
}

TEST(SessionState, WhatEachCaseTells) {
    const Timestamp access(100, 0);
    const Timestamp refresh(200, 0);
    const Timestamp at(50, 0);
    struct Case {
        SessionState state;
        bool loggedIn;
        std::optional<Timestamp> obtainedAt;
        std::optional<Timestamp> refreshExpiresAt;
    };
    // An Expired session still tells when its refresh token ended but not when it was obtained,
    // and it counts as logged out. AccessExpired counts as logged in.
    const std::vector<Case> cases{
        {{SessionState::Valid{access, refresh, at}}, true, at, refresh},
        {{SessionState::AccessExpired{refresh, at}}, true, at, refresh},
        {{SessionState::Expired{refresh}}, false, std::nullopt, refresh},
        {{SessionState::NotLoggedIn{}}, false, std::nullopt, std::nullopt},
        {{SessionState::Unreadable{}}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The index of the variant's alternative tells which case failed.
        SCOPED_TRACE(c.state.value.index());
        EXPECT_EQ(c.state.isLoggedIn(), c.loggedIn);
        EXPECT_EQ(c.state.obtainedAt(), c.obtainedAt);
        EXPECT_EQ(c.state.refreshExpiresAt(), c.refreshExpiresAt);
    }
}

}  // namespace
}  // namespace ruvel
