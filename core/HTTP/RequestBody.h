#pragma once
// The bytes a request uploads, ready to stream: from memory (bytes and
// forms) or from an open file (files, and multipart forms laid out in a
// temporary file in the given private folder that no longer has a name).
// Opening or laying out fails with the FileSystemError of the step.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Files/FileDescriptor.h"
#include "HTTP/HTTPBody.h"

namespace ruvel {

class RequestBody {
public:
    RequestBody(const HTTPBody& body, const std::filesystem::path& privateFolder);
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    bool present() const { return present_; }
    // Set when the bytes come from a file; `memory()` holds them otherwise.
    int file() const { return file_.get(); }
    std::string_view memory() const { return memory_; }
    std::int64_t size() const { return size_; }

private:
    bool present_ = false;
    std::string owned_;
    std::string_view memory_;
    FileDescriptor file_;
    std::int64_t size_ = 0;
};

}  // namespace ruvel
