/*
 * Turns a token answer into the stored sign-in state and works out from it when to refresh and
 * when the session is over. Both expiry times come from the token's own claim through jwtExpiry,
 * or else from the obtained time plus a fixed lifetime. The caller passes in the current time;
 * nothing here reads a clock.
 */
#include "Plaud/TokenSet.h"

#include <ostream>

#include "JSON/In.h"
#include "JSON/ObjectWriter.h"
#include "Plaud/Base64URL.h"
#include "Plaud/PlaudRecords.h"

namespace ruvel {

TokenSet TokenSet::from(const TokenResponse& response, Timestamp now) {
    return {response.accessToken, response.refreshToken, response.tokenType, now.milliseconds()};
}

Timestamp TokenSet::obtainedAt() const {
    // decode checks no range, so a stored number may not fit a Timestamp. The epoch makes such a
    // set look very old, and needsRefresh then answers true for any present-day time.
    if (obtainedAtMilliseconds < Timestamp::lowestSeconds * 1000 ||
        obtainedAtMilliseconds > Timestamp::highestSeconds * 1000) {
        return Timestamp::unixEpoch();
    }
    return Timestamp::fromMilliseconds(obtainedAtMilliseconds);
}

Timestamp TokenSet::accessExpiresAt() const {
    return jwtExpiry(accessToken).value_or(obtainedAt() + fallbackAccessLifetime);
}

Timestamp TokenSet::refreshExpiresAt() const {
    return jwtExpiry(refreshToken).value_or(obtainedAt() + fallbackRefreshLifetime);
}

bool TokenSet::needsRefresh(Timestamp now) const {
    // Strictly older: an age of exactly 43,200 s does not count. For an access token without a
    // claim this test fires first, as the margin below matters only after 86,100 s.
    if (now - obtainedAt() > refreshAfter) return true;
    return accessExpiresAt() - now < accessExpiryMargin;
}

bool TokenSet::refreshExpired(Timestamp now) const { return now >= refreshExpiresAt(); }

std::string TokenSet::description() const {
    return "TokenSet(token_type: " + tokenType + ", obtained_at: " + std::to_string(obtainedAtMilliseconds) + ", ..)";
}

void TokenSet::encode(json::ObjectWriter& writer) const {
    writer.field("access_token", accessToken);
    writer.field("refresh_token", refreshToken);
    writer.field("token_type", tokenType);
    writer.field("obtained_at", obtainedAtMilliseconds);
}

TokenSet TokenSet::decode(const json::In& in) {
    TokenSet tokens;
    tokens.accessToken = in["access_token"].string();
    tokens.refreshToken = in["refresh_token"].string();
    tokens.tokenType = in["token_type"].string();
    tokens.obtainedAtMilliseconds = in["obtained_at"].int64();
    return tokens;
}

std::ostream& operator<<(std::ostream& out, const TokenSet& tokens) { return out << tokens.description(); }

std::optional<Timestamp> jwtExpiry(std::string_view token) {
    auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    std::string_view payload = token.substr(firstDot + 1);
    // Without a second dot find gives npos and the whole rest is kept: "a.b.c" and "a.b" both
    // yield "b".
    payload = payload.substr(0, payload.find('.'));
    while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
    auto bytes = base64URLDecode(payload);
    if (!bytes) return std::nullopt;
    std::int64_t exp = 0;
    try {
        json::In claims = json::In::parse(*bytes);
        if (!claims.isObject()) return std::nullopt;
        auto member = claims.optional("exp");
        if (!member) return std::nullopt;
        exp = member->int64();
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    // Checked before the Timestamp is built; an instant out of range counts as no claim, so
    // callers use their fallback.
    if (exp < Timestamp::lowestSeconds || exp > Timestamp::highestSeconds) return std::nullopt;
    return Timestamp(exp, 0);
}

}  // namespace ruvel
