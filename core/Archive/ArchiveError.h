#pragma once
// The archive's one error type: what went wrong reading a manifest or
// changing a folder. Its description is the text shown to users and logged;
// `wrap` turns any failure of the platform into one, keeping its error number.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Base/Error.h"
#include "Base/FileSystemError.h"

namespace ruvel {

class ArchiveError : public ErrorOf<ArchiveError> {
public:
    enum class Kind { unparsableManifest, unsupportedSchema, fileSystem, io, missingManifest };

    // `kind` is "truncated", "syntax error" or "unexpected data".
    static ArchiveError unparsableManifest(std::string kind);
    static ArchiveError unsupportedSchema(std::uint32_t version);
    static ArchiveError fileSystem(FileSystemError error);
    static ArchiveError io(std::string text);
    static ArchiveError missingManifest();

    // An ArchiveError unchanged; a FileSystemError with its own operation; any
    // other error carrying a POSIX number as `operation` with that number;
    // anything else as the text "<operation> failed".
    static ArchiveError wrap(const std::exception& error, const std::string& operation);

    Kind kind() const { return kind_; }
    // The unparsable kind or the io text.
    const std::string& text() const { return text_; }
    std::uint32_t version() const { return version_; }
    const std::optional<FileSystemError>& fileSystemError() const { return fileSystem_; }

    std::shared_ptr<const Error> underlying() const override;

    bool operator==(const ArchiveError& other) const;

private:
    ArchiveError(Kind kind, std::string text, std::uint32_t version, std::optional<FileSystemError> fileSystem);
    static std::string describe(Kind kind, const std::string& text, std::uint32_t version,
                                const std::optional<FileSystemError>& fileSystem);

    Kind kind_;
    std::string text_;
    std::uint32_t version_ = 0;
    std::optional<FileSystemError> fileSystem_;
};

}  // namespace ruvel
