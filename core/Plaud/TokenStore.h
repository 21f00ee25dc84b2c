#pragma once
// The file tokens.json that keeps the signed-in state: pretty JSON without a
// trailing newline, mode 0600, its folder set to 0700 at every save, always
// replaced as a whole. No file means logged out; every other trouble is a
// TokenStoreError, whose text never holds a token.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Plaud/TokenSet.h"

namespace ruvel {

class TokenStoreError : public ErrorOf<TokenStoreError> {
public:
    enum class Kind { corrupt, fileSystem };

    static TokenStoreError corrupt(std::string text) { return TokenStoreError(std::move(text)); }
    static TokenStoreError fileSystem(FileSystemError error) { return TokenStoreError(std::move(error)); }

    Kind kind() const { return fileSystem_ ? Kind::fileSystem : Kind::corrupt; }
    // Meaningful for corrupt only.
    const std::string& text() const { return text_; }
    // Present for fileSystem only.
    const std::optional<FileSystemError>& fileSystemError() const { return fileSystem_; }

    std::shared_ptr<const Error> underlying() const override;

    bool operator==(const TokenStoreError& other) const {
        return text_ == other.text_ && fileSystem_ == other.fileSystem_;
    }

private:
    explicit TokenStoreError(std::string text) : text_(std::move(text)) { setDescription(describe()); }
    explicit TokenStoreError(FileSystemError error) : fileSystem_(std::move(error)) { setDescription(describe()); }
    // "token file is corrupt: <text>", or the FileSystemError's text.
    std::string describe() const;

    std::string text_;
    std::optional<FileSystemError> fileSystem_;
};

class TokenStore {
public:
    // A token file is a few kilobytes; anything much larger is not one.
    static constexpr std::size_t maxFileBytes = 1024 * 1024;

    explicit TokenStore(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }

    // The stored set, or none when nothing exists at the location. Failures:
    // fileSystem "read" (a folder, a special file or an oversized file
    // included), corrupt with the reading error's line.
    std::optional<TokenSet> load() const;
    // Failures: fileSystem "mkdir" or "chmod" for the folder, the atomic
    // writer's FileSystemError for the file.
    void save(const TokenSet& tokens) const;
    // A missing file is no error. Failure: fileSystem "unlink".
    void remove() const;

    bool operator==(const TokenStore&) const = default;

private:
    std::filesystem::path url_;
};

}  // namespace ruvel
