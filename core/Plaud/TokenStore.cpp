/*
 * Reads, replaces and deletes the token file, turning failures into a TokenStoreError. File system
 * trouble keeps an operation name and error number, while content that does not decode becomes the
 * corrupt kind.
 */
#include "Plaud/TokenStore.h"

#include <unistd.h>

#include <cerrno>

#include "Files/Atomic.h"
#include "Files/DocumentFile.h"
#include "Files/FileAccess.h"
#include "JSON/SerdeJSON.h"

namespace ruvel {

namespace {

// EIO when an error carries no number of its own.
int codeOf(const std::exception& error) { return posixCode(error).value_or(EIO); }

}  // namespace

// Runs in the constructors' bodies, when the members are already set, so fileSystem_ tells the
// kind.
std::string TokenStoreError::describe() const {
    if (fileSystem_) return fileSystem_->description();
    return "token file is corrupt: " + text_;
}

std::shared_ptr<const Error> TokenStoreError::underlying() const {
    if (fileSystem_) return fileSystem_->clone();
    return nullptr;
}

std::optional<TokenSet> TokenStore::load() const {
    std::string bytes;
    try {
        bytes = readDocument(url_, maxFileBytes);
    } catch (const std::exception& error) {
        // ENOTDIR means that a part of the path is no folder, so no token file can exist below it.
        int code = codeOf(error);
        // Only nothing at all there means logged out; anything else there is a fault to show.
        if (code == ENOENT || code == ENOTDIR) return std::nullopt;
        throw TokenStoreError::fileSystem(FileSystemError("read", code));
    }
    try {
        return json::SerdeJSON::decode<TokenSet>(bytes);
    } catch (const json::DecodingError& error) {
        throw TokenStoreError::corrupt(error.description());
    }
}

void TokenStore::save(const TokenSet& tokens) const {
    // A bare file name has no parent path, and then there is no folder to prepare.
    if (url_.has_parent_path()) {
        try {
            ensurePrivateFolder(url_.parent_path());
        } catch (const FileSystemError& error) {
            // Caught before the general handler, which would replace the error's own operation
            // with "mkdir".
            throw TokenStoreError::fileSystem(error);
        } catch (const std::exception& error) {
            throw TokenStoreError::fileSystem(FileSystemError("mkdir", codeOf(error)));
        }
    }
    // Encoding is complete before the write starts, so a failure here leaves the stored file as it
    // was.
    std::string bytes;
    try {
        bytes = json::SerdeJSON::encodePretty(tokens, false);
    } catch (const std::exception&) {
        throw TokenStoreError::corrupt("cannot encode the token set");
    }
    try {
        Atomic::write(bytes, url_, Atomic::secretMode);
    } catch (const FileSystemError& error) {
        throw TokenStoreError::fileSystem(error);
    } catch (const std::exception& error) {
        throw TokenStoreError::fileSystem(FileSystemError("write", codeOf(error)));
    }
}

void TokenStore::remove() const {
    // ENOENT counts as done, so removing twice succeeds; ENOTDIR, which load takes as logged out,
    // is an error here.
    if (::unlink(url_.c_str()) == 0 || errno == ENOENT) return;
    throw TokenStoreError::fileSystem(FileSystemError("unlink", errno));
}

}  // namespace ruvel
