#pragma once
// One API key file: the key's text and a line feed, mode 0600, in a folder
// kept at 0700. A missing file is no key, not an error. Failures are
// KeyStoreErrors whose texts never hold the key or the file's location.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Models/APIKey.h"

namespace ruvel {

class KeyStoreError : public ErrorOf<KeyStoreError> {
public:
    enum class Kind { invalidKey, io, notText };

    static KeyStoreError invalidKey(const APIKey::ParseError& reason) { return {Kind::invalidKey, reason.kind(), {}}; }
    static KeyStoreError io(std::string message) { return {Kind::io, {}, std::move(message)}; }
    static KeyStoreError notText() { return {Kind::notText, {}, {}}; }

    Kind kind() const { return kind_; }
    // Meaningful for invalidKey only.
    APIKey::ParseError parseError() const { return APIKey::ParseError(parseKind_); }
    // Meaningful for io only.
    const std::string& message() const { return message_; }

private:
    // The parse error's text, the io message, or "stream did not contain valid UTF-8".
    KeyStoreError(Kind kind, APIKey::ParseError::Kind parseKind, std::string message)
        : ErrorOf(describe(kind, parseKind, message)),
          kind_(kind),
          parseKind_(parseKind),
          message_(std::move(message)) {}
    static std::string describe(Kind kind, APIKey::ParseError::Kind parseKind, const std::string& message);

    Kind kind_;
    APIKey::ParseError::Kind parseKind_;
    std::string message_;
};

class KeyStore {
public:
    explicit KeyStore(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The key, or none when there is no file. Failures: io "read failed",
    // notText, invalidKey.
    std::optional<APIKey> load() const;
    // Replaces the file atomically. Failures: io "<operation> failed: <reason>",
    // or "write failed" when the folder cannot be created.
    void save(const APIKey& key) const;
    // True when a file was deleted, false when there was none.
    bool remove() const;

    std::string description() const { return "KeyStore"; }

private:
    std::filesystem::path path_;
};

std::ostream& operator<<(std::ostream& out, const KeyStore& store);

}  // namespace ruvel
