/*
 * Gives every transport an observed download by fetching to the file first and then reading that
 * file back in pieces of up to 1 MiB.
 */
#include "HTTP/Transport.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "Base/FileSystemError.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

HTTPResponse Transport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                 const DownloadProgress& progress, const DownloadObserver& observer,
                                 std::stop_token stop) {
    HTTPResponse response = download(request, destination, progress, std::move(stop));
    if (!response.isSuccess() || !observer) return response;
    // O_NOFOLLOW makes the open fail if the destination's last component is a symbolic link.
    FileDescriptor file(::open(destination.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file) throw FileSystemError("open", errno);
    // Reused for each piece, so a view handed to the observer holds good only during that call.
    std::vector<char> block(1 << 20);
    while (std::size_t count = readSome(file.get(), block.data(), block.size())) observer({block.data(), count});
    return response;
}

}  // namespace ruvel
