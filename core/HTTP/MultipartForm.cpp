/*
 * Writes a multipart body part by part to a descriptor, text fields from memory and files through
 * a buffer. The path overload opens the output and hands it to the descriptor overload, which does
 * the layout. The boundary must not occur in any part's content, or a receiver would end that part
 * early.
 */
#include "HTTP/MultipartForm.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

namespace {

// Quotes, carriage returns and line feeds would end the quoted name early.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        // All other bytes pass unchanged, so UTF-8 names go out as they are: a"b becomes a%22b.
        default: out.push_back(c);
        }
    }
    return out;
}

void writeText(int fd, std::string_view text) { writeAll(fd, text.data(), text.size()); }

void copyFile(int fd, const std::filesystem::path& source, char* buffer) {
    // Opened when the body is written, so a file missing by then fails here, after earlier parts
    // are already in the output.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw FileSystemError("open", errno);
    while (std::size_t n = readSome(in.get(), buffer, MultipartForm::chunkSize)) writeAll(fd, buffer, n);
}

}  // namespace

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary; }

void MultipartForm::write(const std::filesystem::path& path) const {
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) throw FileSystemError("create", errno);
    write(out.get());
}

void MultipartForm::write(int fd) const {
    std::unique_ptr<char[]> buffer;
    for (const auto& part : parts) {
        writeText(fd, "--" + boundary + "\r\n");
        if (const auto* field = std::get_if<Field>(&part)) {
            writeText(fd, "Content-Disposition: form-data; name=\"" + escaped(field->name) + "\"\r\n\r\n");
            writeText(fd, field->value);
        } else {
            const auto& file = std::get<File>(part);
            writeText(fd, "Content-Disposition: form-data; name=\"" + escaped(file.name) + "\"; filename=\"" +
                              escaped(file.filename) + "\"\r\nContent-Type: " + file.contentType + "\r\n\r\n");
            // Allocated at the first file part and reused for later ones, so a form of plain
            // fields needs no 1 MiB buffer. It is left uninitialised because just the bytes read
            // into it are written.
            if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
            copyFile(fd, file.path, buffer.get());
        }
        // This line break belongs to the delimiter that follows, not to the content, so a file's
        // own last bytes are kept exactly.
        writeText(fd, "\r\n");
    }
    // The trailing "--" marks the end of the body. A form without parts consists of this line
    // alone.
    writeText(fd, "--" + boundary + "--\r\n");
}

}  // namespace ruvel
