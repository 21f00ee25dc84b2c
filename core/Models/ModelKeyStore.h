#pragma once
// The API key files of all providers, "<provider>.key" in the application
// folder, and the ElevenLabs key given in the environment, which takes
// precedence over its file. Consumers ask `effectiveKey`; the file operations
// are for the screens and jobs that manage the files. Failures are
// ModelKeyStoreErrors naming the file (never its folder, never the key).

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Models/APIKey.h"
#include "Models/ModelProvider.h"

namespace ruvel {

class ModelKeyStoreError : public ErrorOf<ModelKeyStoreError> {
public:
    enum class Kind { invalidKey, notText, io, notNeeded };

    static ModelKeyStoreError invalidKey(std::string file, const APIKey::ParseError& reason) {
        return {Kind::invalidKey, std::move(file), reason.kind(), {}, ModelProvider::local};
    }
    static ModelKeyStoreError notText(std::string file) {
        return {Kind::notText, std::move(file), {}, {}, ModelProvider::local};
    }
    static ModelKeyStoreError io(std::string file, std::string message) {
        return {Kind::io, std::move(file), {}, std::move(message), ModelProvider::local};
    }
    static ModelKeyStoreError notNeeded(ModelProvider provider) { return {Kind::notNeeded, {}, {}, {}, provider}; }

    Kind kind() const { return kind_; }
    // The key file's name, such as "openai.key" (not for notNeeded).
    const std::string& file() const { return file_; }
    APIKey::ParseError parseError() const { return APIKey::ParseError(parseKind_); }
    const std::string& message() const { return message_; }
    ModelProvider provider() const { return provider_; }

    bool operator==(const ModelKeyStoreError& other) const {
        return kind_ == other.kind_ && file_ == other.file_ && parseKind_ == other.parseKind_ &&
               message_ == other.message_ && provider_ == other.provider_;
    }

private:
    ModelKeyStoreError(Kind kind, std::string file, APIKey::ParseError::Kind parseKind, std::string message,
                       ModelProvider provider)
        : ErrorOf(describe(kind, file, parseKind, message, provider)),
          kind_(kind),
          file_(std::move(file)),
          parseKind_(parseKind),
          message_(std::move(message)),
          provider_(provider) {}
    // "<file>: <parse error>", "<file>: not UTF-8 text", "<file>: <message>",
    // "<display name> takes no API key".
    static std::string describe(Kind kind, const std::string& file, APIKey::ParseError::Kind parseKind,
                                const std::string& message, ModelProvider provider);

    Kind kind_;
    std::string file_;
    APIKey::ParseError::Kind parseKind_;
    std::string message_;
    ModelProvider provider_;
};

class ModelKeyStore {
public:
    ModelKeyStore(std::filesystem::path directory, std::optional<APIKey> elevenLabsEnvironmentKey)
        : directory_(std::move(directory)), elevenLabsEnvironmentKey_(std::move(elevenLabsEnvironmentKey)) {}

    const std::filesystem::path& directory() const { return directory_; }
    const std::optional<APIKey>& elevenLabsEnvironmentKey() const { return elevenLabsEnvironmentKey_; }

    // The provider's key file; none for the local server.
    std::optional<std::filesystem::path> path(ModelProvider provider) const;

    // The key to use: for ElevenLabs the environment key when there is one,
    // otherwise (and for every other provider) the key file's. None when
    // there is no key or the provider takes none.
    std::optional<APIKey> effectiveKey(ModelProvider provider) const;

    // The key in the provider's file, ignoring the environment; none for the local server.
    std::optional<APIKey> loadFile(ModelProvider provider) const;
    // Writes the provider's file (the environment key is neither read nor
    // changed). The local server fails with notNeeded.
    void save(const APIKey& key, ModelProvider provider) const;
    // True when a file was deleted; false when none was there and for the local server.
    bool remove(ModelProvider provider) const;

    // "ModelKeyStore(ElevenLabs environment override: true|false)".
    std::string description() const;

private:
    std::filesystem::path directory_;
    std::optional<APIKey> elevenLabsEnvironmentKey_;
};

std::ostream& operator<<(std::ostream& out, const ModelKeyStore& store);

}  // namespace ruvel
