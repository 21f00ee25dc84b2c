#include "Archive/ArchiveError.h"

namespace ruvel {

ArchiveError ArchiveError::unparsableManifest(std::string kind) {
    ArchiveError error(Kind::unparsableManifest);
    error.text_ = std::move(kind);
    return error;
}

ArchiveError ArchiveError::unsupportedSchema(std::uint32_t version) {
    ArchiveError error(Kind::unsupportedSchema);
    error.version_ = version;
    return error;
}

ArchiveError ArchiveError::fileSystem(FileSystemError fileSystemError) {
    ArchiveError error(Kind::fileSystem);
    error.fileSystem_ = std::move(fileSystemError);
    return error;
}

ArchiveError ArchiveError::io(std::string text) {
    ArchiveError error(Kind::io);
    error.text_ = std::move(text);
    return error;
}

ArchiveError ArchiveError::missingManifest() { return ArchiveError(Kind::missingManifest); }

ArchiveError ArchiveError::wrap(const std::exception& error, const std::string& operation) {
    if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) return *archive;
    if (const auto* fs = dynamic_cast<const FileSystemError*>(&error)) return fileSystem(*fs);
    if (auto code = posixCode(error)) return fileSystem(FileSystemError(operation, *code));
    return io(operation + " failed");
}

std::string ArchiveError::description() const {
    switch (kind_) {
        case Kind::unparsableManifest:
            return "unparsable manifest: " + text_;
        case Kind::unsupportedSchema:
            return "unsupported manifest schema_version " + std::to_string(version_);
        case Kind::fileSystem:
            return fileSystem_->description();
        case Kind::io:
            return text_;
        case Kind::missingManifest:
            return "no manifest";
    }
    return {};
}

std::shared_ptr<const Error> ArchiveError::underlying() const {
    if (fileSystem_) return fileSystem_->clone();
    return nullptr;
}

bool ArchiveError::operator==(const ArchiveError& other) const {
    auto sameFileSystem = [&] {
        if (fileSystem_.has_value() != other.fileSystem_.has_value()) return false;
        return !fileSystem_ ||
               (fileSystem_->operation() == other.fileSystem_->operation() && fileSystem_->code() == other.fileSystem_->code());
    };
    return kind_ == other.kind_ && text_ == other.text_ && version_ == other.version_ && sameFileSystem();
}

}  // namespace ruvel
