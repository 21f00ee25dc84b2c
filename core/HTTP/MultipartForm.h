#pragma once
// A multipart/form-data body, laid out into a file so that an upload streams
// from disk: file parts are copied in chunks of at most 1 MiB, never whole.
// Failures are FileSystemError: "create" when the output cannot be made, and
// "open", "read" or "write" for the system call that failed; what was
// written before a failure stays in the output.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace ruvel {

class MultipartForm {
public:
    struct Field {
        std::string name;
        std::string value;
        bool operator==(const Field&) const = default;
    };
    // Its content is read from `path` when the body is written.
    struct File {
        std::string name;
        std::string filename;
        std::string contentType;
        std::filesystem::path path;
        bool operator==(const File&) const = default;
    };
    using Part = std::variant<Field, File>;

    static constexpr std::size_t chunkSize = 1 << 20;

    MultipartForm(std::vector<Part> formParts, std::string formBoundary)
        : parts(std::move(formParts)), boundary(std::move(formBoundary)) {}

    // "multipart/form-data; boundary=" and the boundary.
    std::string contentType() const;

    // Creates (or empties) the file at `path` and writes the whole body into it.
    void write(const std::filesystem::path& path) const;
    // Writes the whole body to an open descriptor at its current offset.
    void write(int fd) const;

    bool operator==(const MultipartForm&) const = default;

    std::vector<Part> parts;
    std::string boundary;  // without the leading "--"
};

}  // namespace ruvel
