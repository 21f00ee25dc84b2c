#pragma once
// Where a provider's API key is, as the status shows it.

namespace ruvel {

enum class KeyPresence {
    missing,      // no key file
    file,         // a valid key in the provider's key file
    environment,  // ElevenLabs only, through ELEVEN_LABS_API_KEY
    unreadable,   // the key file cannot be read, is not text or holds no valid key
};

// A key the program can use: in its file or in the environment.
inline constexpr bool isStored(KeyPresence presence) {
    return presence == KeyPresence::file || presence == KeyPresence::environment;
}

}  // namespace ruvel
