#pragma once
// The signed-in state of the Plaud account: both tokens, their type and when
// they were obtained, with the rules for when to refresh them and when the
// session has ended. Expiry times come from the tokens' own "exp" claim where
// they carry one. Nothing here fails; no printed form shows a token.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "JSON/Forward.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct TokenResponse;

struct TokenSet {
    std::string accessToken;
    std::string refreshToken;
    std::string tokenType;
    std::int64_t obtainedAtMilliseconds = 0;

    // A set older than this is refreshed.
    static constexpr Duration refreshAfter = Duration::seconds(43'200);
    // An access token that expires sooner than this is refreshed.
    static constexpr Duration accessExpiryMargin = Duration::seconds(300);
    // Lifetimes of tokens that carry no expiry of their own.
    static constexpr Duration fallbackAccessLifetime = Duration::seconds(86'400);
    static constexpr Duration fallbackRefreshLifetime = Duration::seconds(604'800);

    // Obtained at `now`, in whole milliseconds (rounded down).
    static TokenSet from(const TokenResponse& response, Timestamp now);

    // The Unix epoch when the milliseconds lie outside what a Timestamp holds.
    Timestamp obtainedAt() const;
    Timestamp accessExpiresAt() const;
    Timestamp refreshExpiresAt() const;
    // Older than refreshAfter, or an access token expiring within the margin.
    bool needsRefresh(Timestamp now) const;
    bool refreshExpired(Timestamp now) const;

    // "TokenSet(token_type: <type>, obtained_at: <milliseconds>, ..)"
    std::string description() const;

    // tokens.json: access_token, refresh_token, token_type, obtained_at; all required.
    void encode(json::ObjectWriter& writer) const;
    static TokenSet decode(const json::In& in);

    bool operator==(const TokenSet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TokenSet& tokens);

// The instant of the "exp" claim in the token's payload (its second
// "."-separated piece), or none when it has no readable one.
std::optional<Timestamp> jwtExpiry(std::string_view token);

}  // namespace ruvel
