/*
 * Sorts a token set into one session case, then answers questions from that case alone. The dates
 * a case needs are copied into it, so the accessors use neither the token set nor the clock again,
 * and a case that lacks a date gives an empty optional.
 */
#include "Status/SessionState.h"

namespace ruvel {

SessionState SessionState::of(const std::optional<TokenSet>& tokens, Timestamp now) {
    if (!tokens) return {NotLoggedIn{}};
    const Timestamp refreshExpiresAt = tokens->refreshExpiresAt();
    // The refresh expiry is checked first: with both tokens expired the answer must be Expired,
    // because AccessExpired counts as logged in.
    if (tokens->refreshExpired(now)) return {Expired{refreshExpiresAt}};
    const Timestamp accessExpiresAt = tokens->accessExpiresAt();
    const Timestamp obtainedAt = tokens->obtainedAt();
    if (now < accessExpiresAt) return {Valid{accessExpiresAt, refreshExpiresAt, obtainedAt}};
    return {AccessExpired{refreshExpiresAt, obtainedAt}};
}

bool SessionState::isLoggedIn() const {
    return std::holds_alternative<Valid>(value) || std::holds_alternative<AccessExpired>(value);
}

std::optional<Timestamp> SessionState::obtainedAt() const {
    if (const auto* valid = std::get_if<Valid>(&value)) return valid->obtainedAt;
    if (const auto* accessExpired = std::get_if<AccessExpired>(&value)) return accessExpired->obtainedAt;
    return std::nullopt;
}

std::optional<Timestamp> SessionState::refreshExpiresAt() const {
    if (const auto* valid = std::get_if<Valid>(&value)) return valid->refreshExpiresAt;
    if (const auto* accessExpired = std::get_if<AccessExpired>(&value)) return accessExpired->refreshExpiresAt;
    if (const auto* expired = std::get_if<Expired>(&value)) return expired->refreshExpiresAt;
    return std::nullopt;
}

}  // namespace ruvel
