#include "Plaud/CallbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Base/Text.h"
#include "Plaud/Auth.h"
#include "Plaud/PlaudError.h"

namespace ruvel {

namespace {

using Clock = std::chrono::steady_clock;

// After the answer: how long, and how much, the request's unread rest is
// read away so that closing does not reset the connection under the page.
constexpr std::chrono::milliseconds lingerLimit{500};
constexpr std::size_t lingerBytes = 65'536;

// Far enough for any wait a person makes; keeps the deadline arithmetic in range.
constexpr std::chrono::hours longestWait{24 * 365};

Clock::time_point after(Duration span) {
    return Clock::now() +
           std::clamp<std::chrono::nanoseconds>(span.toChrono(), std::chrono::nanoseconds::zero(), longestWait);
}

// Milliseconds until `until`, rounded up so that a wait never ends just short of it.
int millisecondsUntil(Clock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

// The waits of one waitForCode: every one ends at the overall deadline
// (the time-out error) or at a stop request (Cancelled).
class Waiter {
public:
    Waiter(int wake, Clock::time_point deadline, Duration timeout, const std::stop_token& stop)
        : wake_(wake), deadline_(deadline), timeout_(timeout), stop_(stop) {}

    // The index of the first of `fds` that can be read without blocking, or
    // none when `until` comes first.
    std::optional<std::size_t> readable(const std::vector<int>& fds, Clock::time_point until) const {
        const Clock::time_point limit = std::min(until, deadline_);
        std::vector<pollfd> polled;
        for (int fd : fds) polled.push_back({fd, POLLIN, 0});
        polled.push_back({wake_, POLLIN, 0});
        while (true) {
            if (stop_.stop_requested()) throw Cancelled();
            if (Clock::now() >= limit) {
                if (limit == deadline_) throw PlaudError::login(browserTimeoutText(timeout_));
                return std::nullopt;
            }
            for (auto& entry : polled) entry.revents = 0;
            const int ready = ::poll(polled.data(), polled.size(), millisecondsUntil(limit));
            if (ready < 0 && errno != EINTR) {
                throw PlaudError::io("cannot wait for the login callback: " + systemMessage(errno));
            }
            if (ready <= 0) continue;
            if (polled.back().revents != 0) throw Cancelled();
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (polled[i].revents != 0) return i;
            }
        }
    }

private:
    int wake_;
    Clock::time_point deadline_;
    Duration timeout_;
    const std::stop_token& stop_;
};

// One listening socket on a loopback address; the errno of the step that failed.
struct Listening {
    FileDescriptor fd;
    int error = 0;
};

Listening listenOn(int family, std::uint16_t port) {
    Listening result{FileDescriptor(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))};
    auto failed = [&] {
        result.error = errno;
        result.fd.reset();
        return std::move(result);
    };
    if (!result.fd) return failed();
    const int on = 1;
    // Address reuse lets a new sign-in bind while the last one's connections
    // linger in TIME_WAIT; a port that a live socket listens on still fails.
    if (::setsockopt(result.fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed();
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(result.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        if (::setsockopt(result.fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return failed();
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(result.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(result.fd.get(), SOMAXCONN) != 0) return failed();
    return result;
}

std::optional<std::uint16_t> boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return ntohs(address.sin_port);
}

// The request head: read until CR LF CR LF, the end of the client's sending
// or headLimit bytes; none when the client sent nothing, failed, or stayed
// silent for a whole read time-out.
std::optional<std::string> readHead(int fd, const Waiter& waiter, Duration readTimeout) {
    std::string head;
    std::array<char, CallbackServer::readChunk> chunk{};
    while (true) {
        if (!waiter.readable({fd}, after(readTimeout))) return std::nullopt;
        const ssize_t count = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::nullopt;
        }
        if (count == 0) return head.empty() ? std::nullopt : std::optional(head);
        const std::size_t searchFrom = head.size() >= 3 ? head.size() - 3 : 0;
        head.append(chunk.data(), static_cast<std::size_t>(count));
        if (head.find("\r\n\r\n", searchFrom) != std::string::npos || head.size() >= CallbackServer::headLimit) {
            return head;
        }
    }
}

// Waits, at most until `until` or a stop request, for `events` on `fd`.
bool ready(int fd, short events, int wake, Clock::time_point until) {
    std::array<pollfd, 2> polled{{{fd, events, 0}, {wake, POLLIN, 0}}};
    while (true) {
        const int result = ::poll(polled.data(), polled.size(), millisecondsUntil(until));
        if (result < 0 && errno == EINTR) continue;
        return result > 0 && polled[1].revents == 0;
    }
}

// Sends the answer, ends the sending side and reads away what the client
// still sends, so that the close does not reset the connection before the
// browser has the page. Failures are ignored: the request's outcome stands.
void respond(int fd, int wake, int status, std::string_view message) {
    const std::string answer = callbackAnswer(status, message);
    const Clock::time_point until = Clock::now() + lingerLimit;
    std::size_t sent = 0;
    while (sent < answer.size()) {
        const ssize_t count = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (count >= 0) {
            sent += static_cast<std::size_t>(count);
        } else if (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && ready(fd, POLLOUT, wake, until))) {
            continue;
        } else {
            return;
        }
    }
    ::shutdown(fd, SHUT_WR);
    std::array<char, CallbackServer::readChunk> chunk{};
    for (std::size_t drained = 0; drained < lingerBytes && ready(fd, POLLIN, wake, until);) {
        const ssize_t count = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
        if (count > 0) drained += static_cast<std::size_t>(count);
    }
}

// What one request gets: the answer, and the wait's end when it brings one.
struct Decision {
    int status;
    std::string_view message;
    std::optional<std::string> code;
    std::optional<PlaudError> error;
};

Decision decide(std::string_view head, const std::string& expectedState) {
    const std::string text = replacingInvalidUTF8(head);
    const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    std::vector<std::string_view> words;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        if (end > start) words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    const std::string_view method = words.size() > 0 ? words[0] : std::string_view();
    const std::string_view target = words.size() > 1 ? words[1] : std::string_view();
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    if (method != "GET" || path != Auth::callbackPath) return {404, "Not found", std::nullopt, std::nullopt};
    const auto form = parseForm(query);
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto found = form.find(key);
        if (found == form.end()) return std::nullopt;
        return found->second;
    };
    if (auto error = value("error")) {
        return {400, "Login was not completed. You can close this tab.", std::nullopt,
                PlaudError::login("authorization denied: " +
                                  trimmingWhitespace(*error + " " + value("error_description").value_or("")))};
    }
    if (value("state") == expectedState) {
        auto code = value("code");
        if (code && !code->empty()) return {200, "Ruvel is logged in. You can close this tab.", code, std::nullopt};
        return {400, "Login failed: no code. You can close this tab.", std::nullopt,
                PlaudError::login("callback without code")};
    }
    return {400, "Login failed: state mismatch. You can close this tab.", std::nullopt,
            PlaudError::login("state mismatch in callback; login rejected")};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CallbackServer::CallbackServer(FileDescriptor v4, FileDescriptor v6, std::uint16_t port, Duration readTimeout)
    : v4_(std::move(v4)), v6_(std::move(v6)), port_(port), readTimeout_(readTimeout) {}

CallbackServer CallbackServer::bind(std::uint16_t port, Duration readTimeout) {
    Listening v4 = listenOn(AF_INET, port);
    if (v4.error == EADDRINUSE) {
        const std::string number = std::to_string(port);
        throw PlaudError::login("port " + number + " is in use; find the process with `lsof -nP -iTCP:" + number +
                                " -sTCP:LISTEN`");
    }
    if (v4.error != 0) throw PlaudError::io("cannot listen for the login callback: " + systemMessage(v4.error));
    const std::uint16_t bound = boundPort(v4.fd.get()).value_or(port);
    // Without IPv6 the server works on IPv4 alone.
    Listening v6 = listenOn(AF_INET6, bound);
    return CallbackServer(std::move(v4.fd), std::move(v6.fd), bound, readTimeout);
}

std::string CallbackServer::waitForCode(const std::string& expectedState, Duration timeout, std::stop_token stop) {
    const Clock::time_point deadline = after(timeout);
    if (!v4_) throw Cancelled();
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) throw PlaudError::io("cannot wait for the login callback: " + systemMessage(errno));
    std::stop_callback wakeOnStop(stop, [fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    });
    const Waiter waiter(wake.get(), deadline, timeout, stop);

    std::vector<int> listeners{v4_.get()};
    if (v6_) listeners.push_back(v6_.get());
    while (true) {
        const std::size_t which = *waiter.readable(listeners, deadline);
        FileDescriptor connection(::accept4(listeners[which], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) {
            // Out of descriptors or memory would only repeat; anything else is one failed connection.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                throw PlaudError::io("cannot accept the login callback: " + systemMessage(errno));
            }
            continue;
        }
        auto head = readHead(connection.get(), waiter, readTimeout_);
        if (!head) continue;
        Decision decision = decide(*head, expectedState);
        respond(connection.get(), wake.get(), decision.status, decision.message);
        if (decision.code) return *decision.code;
        if (decision.error) throw *decision.error;
    }
}

void CallbackServer::close() {
    v4_.reset();
    v6_.reset();
}

std::string browserTimeoutText(Duration timeout) {
    std::string text = "timed out waiting for the browser";
    if (timeout == Duration::seconds(120)) text += " (2 minutes)";
    return text;
}

std::string callbackAnswer(int status, std::string_view message) {
    const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Not Found";
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ruvel</title></head>"
        "<body style=\"font-family:system-ui;margin:3em\"><p>";
    page += message;
    page += "</p></body></html>";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
}

std::map<std::string, std::string> parseForm(std::string_view text) {
    std::map<std::string, std::string> form;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        const std::string_view key = piece.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        form.insert_or_assign(percentDecode(key), percentDecode(value));
    }
    return form;
}

std::string percentDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c == '+' ? ' ' : c;
        }
    }
    return replacingInvalidUTF8(bytes);
}

}  // namespace ruvel
