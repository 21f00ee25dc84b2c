#pragma once
// The Plaud session as the status shows it: from the token set and the
// current instant, with the token set's own expiry rules. Reading the token
// file is the caller's business; a file that cannot be read is `Unreadable`,
// which `of` never gives. Nothing here fails.

#include <optional>
#include <variant>

#include "Plaud/TokenSet.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct SessionState {
    // Logged in; the access token is still good.
    struct Valid {
        Timestamp accessExpiresAt;
        Timestamp refreshExpiresAt;
        Timestamp obtainedAt;
        bool operator==(const Valid&) const = default;
    };
    // Logged in; only the refresh token is still good.
    struct AccessExpired {
        Timestamp refreshExpiresAt;
        Timestamp obtainedAt;
        bool operator==(const AccessExpired&) const = default;
    };
    // The refresh token has expired too: the user must log in again.
    struct Expired {
        Timestamp refreshExpiresAt;
        bool operator==(const Expired&) const = default;
    };
    struct NotLoggedIn {
        bool operator==(const NotLoggedIn&) const = default;
    };
    // The token file exists but cannot be read or decoded.
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };

    std::variant<Valid, AccessExpired, Expired, NotLoggedIn, Unreadable> value = NotLoggedIn{};

    // No tokens: NotLoggedIn. An expiry equal to `now` has passed.
    static SessionState of(const std::optional<TokenSet>& tokens, Timestamp now);

    // Valid or AccessExpired.
    bool isLoggedIn() const;
    // Of Valid and AccessExpired.
    std::optional<Timestamp> obtainedAt() const;
    // Of Valid, AccessExpired and Expired.
    std::optional<Timestamp> refreshExpiresAt() const;

    bool operator==(const SessionState&) const = default;
};

}  // namespace ruvel
