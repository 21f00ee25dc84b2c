#pragma once
// Raw TCP clients and listeners on the loopback addresses, for driving the
// sign-in callback server byte by byte. Every wait is bounded; a socket call
// that fails throws std::runtime_error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Files/FileDescriptor.h"

namespace ruvel::test {

// A socket address of 127.0.0.1 or ::1 at `port`.
struct LoopbackAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    LoopbackAddress(int family, std::uint16_t port) {
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed: errno " + std::to_string(errno));
}

class RawClient {
public:
    RawClient(std::uint16_t port, int family = AF_INET) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        check(static_cast<bool>(fd_), "socket");
        LoopbackAddress address(family, port);
        check(::connect(fd_.get(), address.get(), address.length) == 0, "connect");
    }

    void send(std::string_view bytes) { writeAll(fd_.get(), bytes.data(), bytes.size()); }
    // Sends what it can without a SIGPIPE; false once the server has closed the connection.
    bool trySend(std::string_view bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Ends the sending side; the answer can still be read.
    void finishSending() { ::shutdown(fd_.get(), SHUT_WR); }

    // Everything the server sends until it closes, or what came within `limit`.
    std::string readAll(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::string bytes;
        const auto until = std::chrono::steady_clock::now() + limit;
        std::array<char, 4096> chunk{};
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd polled{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) return bytes;
            const ssize_t count = ::recv(fd_.get(), chunk.data(), chunk.size(), 0);
            if (count <= 0) return bytes;
            bytes.append(chunk.data(), static_cast<std::size_t>(count));
        }
    }

private:
    FileDescriptor fd_;
};

// A listening socket of the test itself, without address reuse.
class TestListener {
public:
    explicit TestListener(std::uint16_t port = 0, int family = AF_INET)
        : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        check(static_cast<bool>(fd_), "socket");
        LoopbackAddress address(family, port);
        check(::bind(fd_.get(), address.get(), address.length) == 0, "bind");
        check(::listen(fd_.get(), 4) == 0, "listen");
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        check(::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0, "getsockname");
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }

    std::uint16_t port() const { return port_; }

private:
    FileDescriptor fd_;
    std::uint16_t port_ = 0;
};

// A port nothing listens on right now.
inline std::uint16_t freePort() { return TestListener().port(); }

}  // namespace ruvel::test
