/*
 * Makes the secrets of one sign-in: random bytes become URL-safe text, and the verifier's text,
 * not its raw bytes, is hashed into the challenge.
 */
#include "Plaud/PKCE.h"

#include <openssl/evp.h>

#include <array>
#include <new>
#include <ostream>

#include "Base/SystemRandom.h"
#include "Plaud/Base64URL.h"

namespace ruvel {

namespace {

std::string randomText(std::size_t bytes) {
    std::string random(bytes, '\0');
    fillRandom(random.data(), random.size());
    return base64URLEncode(random);
}

}  // namespace

// Members initialise in declaration order, so verifier must stay declared before challenge, which
// hashes the member because verifierText has been moved from.
PKCE::PKCE(std::string verifierText, std::string stateText)
    : verifier(std::move(verifierText)), challenge(challengeFor(verifier)), state(std::move(stateText)) {}

PKCE PKCE::generate() { return PKCE(randomText(32), randomText(16)); }

std::string PKCE::challengeFor(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    // Fails only when OpenSSL cannot allocate its context.
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    // The array fits the largest digest; only its first 32 bytes belong to SHA-256.
    return base64URLEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::ostream& operator<<(std::ostream& out, const PKCE& pkce) { return out << pkce.description(); }

}  // namespace ruvel
