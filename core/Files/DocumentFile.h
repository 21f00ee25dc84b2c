#pragma once
// Reading a document the program did not write itself in this run (a side
// file, a stored answer) whole into memory, bounded: only a regular file is
// read (links followed), a FIFO or device is refused without blocking, and a
// file larger than the caller's bound is refused instead of read. Failures
// are FileSystemErrors: "open" or "read" with the system's number, "open"
// with EINVAL for anything but a regular file, "read" with EFBIG past the bound.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ruvel {

std::string readDocument(const std::filesystem::path& file, std::size_t maxBytes);
// The same, but none when the path names nothing (ENOENT), without the cost
// of an exception: for files that are usually absent.
std::optional<std::string> readDocumentIfPresent(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace ruvel
