/*
 * Each factory fills the fields its kind uses and leaves the rest empty or zero, and all go
 * through the one private constructor, where describe makes the text for the base class. Callers
 * that catch a foreign exception pass it to wrap, which picks the factory.
 */
#include "Archive/ArchiveError.h"

namespace ruvel {

// The base is built before the members, so describe reads the parameters while they are still
// whole; the moves come after it.
ArchiveError::ArchiveError(Kind kind, std::string text, std::uint32_t version,
                           std::optional<FileSystemError> fileSystem)
    : ErrorOf(describe(kind, text, version, fileSystem)),
      kind_(kind),
      text_(std::move(text)),
      version_(version),
      fileSystem_(std::move(fileSystem)) {}

ArchiveError ArchiveError::unparsableManifest(std::string kind) {
    return ArchiveError(Kind::unparsableManifest, std::move(kind), 0, std::nullopt);
}

ArchiveError ArchiveError::unsupportedSchema(std::uint32_t version) {
    return ArchiveError(Kind::unsupportedSchema, {}, version, std::nullopt);
}

ArchiveError ArchiveError::fileSystem(FileSystemError fileSystemError) {
    return ArchiveError(Kind::fileSystem, {}, 0, std::move(fileSystemError));
}

ArchiveError ArchiveError::io(std::string text) { return ArchiveError(Kind::io, std::move(text), 0, std::nullopt); }

ArchiveError ArchiveError::missingManifest() { return ArchiveError(Kind::missingManifest, {}, 0, std::nullopt); }

// The order of the tests decides what survives: an ArchiveError keeps its kind, and a
// FileSystemError keeps its own operation because it is caught before the branch that would name
// the caller's.
ArchiveError ArchiveError::wrap(const std::exception& error, const std::string& operation) {
    if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) return *archive;
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) return fileSystem(*fs);
    if (auto code = posixCode(error)) return fileSystem(FileSystemError(operation, *code));
    return io(operation + " failed");
}

std::string ArchiveError::describe(Kind kind, const std::string& text, std::uint32_t version,
                                   const std::optional<FileSystemError>& fileSystem) {
    switch (kind) {
    case Kind::unparsableManifest: return "unparsable manifest: " + text;
    case Kind::unsupportedSchema: return "unsupported manifest schema_version " + std::to_string(version);
    // Dereferenced without a check: only the fileSystem factory makes this kind, and it passes a
    // value.
    case Kind::fileSystem: return fileSystem->description();
    case Kind::io: return text;
    case Kind::missingManifest: return "no manifest";
    }
    return {};
}

std::shared_ptr<const Error> ArchiveError::underlying() const {
    if (fileSystem_) return fileSystem_->clone();
    return nullptr;
}

bool ArchiveError::operator==(const ArchiveError& other) const {
    // Two absent errors are equal, one absent and one present are not, and two present ones
    // compare by operation and number.
    auto sameFileSystem = [&] {
        if (fileSystem_.has_value() != other.fileSystem_.has_value()) return false;
        return !fileSystem_ || (fileSystem_->operation() == other.fileSystem_->operation() &&
                                fileSystem_->code() == other.fileSystem_->code());
    };
    return kind_ == other.kind_ && text_ == other.text_ && version_ == other.version_ && sameFileSystem();
}

}  // namespace ruvel
