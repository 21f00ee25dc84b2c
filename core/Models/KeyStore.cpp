/*
 * Reads, replaces and deletes one key file and reports failures as KeyStoreErrors. Loading takes
 * the raw bytes through a UTF-8 check to the key parser; saving readies the folder before it
 * writes the file. The store holds only the path, so each call sees the file as it is at that
 * moment.
 */
#include "Models/KeyStore.h"

#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "Base/FileSystemError.h"
#include "Base/Text.h"
#include "Files/Atomic.h"
#include "Files/FileAccess.h"

namespace ruvel {

// Static and fed by arguments because it runs while the base class is being built, before the
// error's own fields are set.
std::string KeyStoreError::describe(Kind kind, APIKey::ParseError::Kind parseKind, const std::string& message) {
    switch (kind) {
    case Kind::invalidKey: return APIKey::ParseError(parseKind).description();
    case Kind::io: return message;
    case Kind::notText: return "stream did not contain valid UTF-8";
    }
    return message;
}

std::optional<APIKey> KeyStore::load() const {
    std::string bytes;
    try {
        bytes = readWholeFile(path_);
    } catch (const FileSystemError& error) {
        // Only a missing file means no key; a file that exists but cannot be read must not look
        // like one.
        if (error.code() == ENOENT) return std::nullopt;
        throw KeyStoreError::io("read failed");
    }
    if (!isValidUTF8(bytes)) throw KeyStoreError::notText();
    try {
        return APIKey::parsing(bytes);
    } catch (const APIKey::ParseError& error) {
        throw KeyStoreError::invalidKey(error);
    }
}

void KeyStore::save(const APIKey& key) const {
    // A folder that cannot be made ready is not a failure of the file itself.
    try {
        if (path_.has_parent_path()) ensurePrivateFolder(path_.parent_path());
    } catch (const std::exception&) {
        throw KeyStoreError::io("write failed");
    }
    try {
        // load() gets this line feed back with the key's bytes, so the key parser has to accept
        // it.
        Atomic::write(key.expose() + "\n", path_, Atomic::secretMode);
    } catch (const FileSystemError& error) {
        throw KeyStoreError::io(error.description());
    } catch (const std::exception&) {
        throw KeyStoreError::io("write failed");
    }
}

bool KeyStore::remove() const {
    // Deletes without looking first, so a file that vanishes in between simply counts as not
    // there.
    if (::unlink(path_.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw KeyStoreError::io(FileSystemError("unlink", errno).description());
}

std::ostream& operator<<(std::ostream& out, const KeyStore& store) { return out << store.description(); }

}  // namespace ruvel
