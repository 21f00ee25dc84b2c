#pragma once
// The proof key of one sign-in (S256): a random verifier, its challenge and
// the random state the callback must bring back. Generating fails only when
// the system random source does (FileSystemError "getrandom"). No printed
// form shows any of the three values.

#include <iosfwd>
#include <string>
#include <string_view>

namespace ruvel {

struct PKCE {
    std::string verifier;   // 43 characters: 32 random bytes, URL-safe Base64
    std::string challenge;  // 43 characters: the verifier's SHA-256, URL-safe Base64
    std::string state;      // 22 characters: 16 random bytes, URL-safe Base64

    // The challenge is computed from the verifier.
    PKCE(std::string verifier, std::string state);

    static PKCE generate();
    // The S256 challenge: URL-safe Base64 of the SHA-256 of the verifier's bytes.
    static std::string challengeFor(std::string_view verifier);

    // "PKCE(<redacted>)"
    std::string description() const { return "PKCE(<redacted>)"; }

    bool operator==(const PKCE&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PKCE& pkce);

}  // namespace ruvel
