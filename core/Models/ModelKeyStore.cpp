/*
 * Maps each provider to its key file in one directory and delegates reading, writing and deleting
 * to KeyStore. Each file operation first asks path(), which settles the case of a provider without
 * a key file, and only then runs inside mapped(), which turns a KeyStoreError into a
 * ModelKeyStoreError. The environment key is consulted by effectiveKey() alone, so the file
 * operations behave the same whether or not it is set.
 */
#include "Models/ModelKeyStore.h"

#include <ostream>

#include "Models/KeyStore.h"

namespace ruvel {

namespace {

constexpr const char* kIOFailure = "read or write failed";

// Runs a key-file operation, naming the file in its failures.
template <class Operation>
auto mapped(ModelProvider provider, Operation&& operation) {
    // Dereferenced without a check: callers must first have returned or thrown for a provider that
    // has no key file, as those below do through path().
    const std::string file(*keyFileName(provider));
    try {
        return operation();
    } catch (const KeyStoreError& error) {
        switch (error.kind()) {
        case KeyStoreError::Kind::invalidKey: throw ModelKeyStoreError::invalidKey(file, error.parseError());
        case KeyStoreError::Kind::notText: throw ModelKeyStoreError::notText(file);
        case KeyStoreError::Kind::io: break;
        }
        // Reached by the io case through its break. The fixed text replaces the original error's
        // details, so they do not travel further.
        throw ModelKeyStoreError::io(file, kIOFailure);
    }
}

}  // namespace

std::string ModelKeyStoreError::describe(Kind kind, const std::string& file, APIKey::ParseError::Kind parseKind,
                                         const std::string& message, ModelProvider provider) {
    switch (kind) {
    case Kind::invalidKey: return file + ": " + APIKey::ParseError(parseKind).description();
    case Kind::notText: return file + ": not UTF-8 text";
    case Kind::io: return file + ": " + message;
    case Kind::notNeeded: return std::string(displayName(provider)) + " takes no API key";
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return file;
}

std::optional<std::filesystem::path> ModelKeyStore::path(ModelProvider provider) const {
    auto name = keyFileName(provider);
    if (!name) return std::nullopt;
    return directory_ / std::string(*name);
}

std::optional<APIKey> ModelKeyStore::effectiveKey(ModelProvider provider) const {
    // Returns before the file is touched, so a damaged elevenlabs.key causes no error while the
    // environment key is set.
    if (provider == ModelProvider::elevenlabs && elevenLabsEnvironmentKey_) return elevenLabsEnvironmentKey_;
    return loadFile(provider);
}

std::optional<APIKey> ModelKeyStore::loadFile(ModelProvider provider) const {
    auto location = path(provider);
    if (!location) return std::nullopt;
    return mapped(provider, [&] { return KeyStore(*location).load(); });
}

void ModelKeyStore::save(const APIKey& key, ModelProvider provider) const {
    auto location = path(provider);
    // Saving throws here, where loading and removing just report nothing: a key that cannot be
    // kept must not look saved.
    if (!location) throw ModelKeyStoreError::notNeeded(provider);
    mapped(provider, [&] { KeyStore(*location).save(key); });
}

bool ModelKeyStore::remove(ModelProvider provider) const {
    auto location = path(provider);
    if (!location) return false;
    return mapped(provider, [&] { return KeyStore(*location).remove(); });
}

std::string ModelKeyStore::description() const {
    return std::string("ModelKeyStore(ElevenLabs environment override: ") +
           (elevenLabsEnvironmentKey_ ? "true" : "false") + ")";
}

std::ostream& operator<<(std::ostream& out, const ModelKeyStore& store) { return out << store.description(); }

}  // namespace ruvel
