/*
 * Fills buffers from the kernel's random source, and draws 64-bit numbers from it until one can be
 * reduced to a range without favouring any remainder.
 */
#include "Base/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "Base/FileSystemError.h"

namespace ruvel {

void fillRandom(void* data, std::size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileSystemError("getrandom", errno);
        }
        // One call may give fewer bytes than asked, so move on by what arrived.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint64_t randomBelow(std::uint64_t bound) {
    if (bound == 0) return 0;
    // Rejects the top sliver that would make the remainder uneven.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        std::uint64_t value = 0;
        fillRandom(&value, sizeof value);
        if (value < limit) return value % bound;
    }
}

}  // namespace ruvel
