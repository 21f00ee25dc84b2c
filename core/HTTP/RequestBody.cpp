/*
 * Settles in the constructor where an upload's bytes come from, a view of memory or an open
 * descriptor, and measures them once that is done. A request without a body leaves `present_`
 * false, while an empty data body sets it with a size of 0.
 */
#include "HTTP/RequestBody.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <type_traits>

#include "Base/FileSystemError.h"
#include "Files/PrivateFolder.h"

namespace ruvel {

namespace {

std::int64_t sizeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileSystemError("fstat", errno);
    return info.st_size;
}

}  // namespace

RequestBody::RequestBody(const HTTPBody& body, const std::filesystem::path& privateFolder) {
    std::visit(
        [this, &privateFolder](const auto& b) {
            using Body = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<Body, HTTPBody::None>) {
                return;
            } else if constexpr (std::is_same_v<Body, HTTPBody::Data>) {
                // Only a view: the HTTPBody passed in must outlive this object and stay unchanged.
                memory_ = b.bytes;
            } else if constexpr (std::is_same_v<Body, HTTPBody::Form>) {
                // The encoded text is a temporary, so it is stored first and the view then points
                // at the stored copy.
                owned_ = FormField::urlEncoded(b.fields);
                memory_ = owned_;
            } else if constexpr (std::is_same_v<Body, HTTPBody::File>) {
                file_ = FileDescriptor(::open(b.path.c_str(), O_RDONLY | O_CLOEXEC));
                if (!file_) throw FileSystemError("open", errno);
            } else {
                // The body holds user audio: it is laid out where only this
                // user can look, and its name is gone before it is written.
                file_ = anonymousPrivateFile(privateFolder, "ruvel-upload-");
                b.form.write(file_.get());
            }
            present_ = true;
        },
        body.value);
    // Measured last, since a multipart form reaches its full length only after it is written.
    size_ = file_ ? sizeOf(file_.get()) : static_cast<std::int64_t>(memory_.size());
}

}  // namespace ruvel
