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

// After an answer: how long, and how much, the request's unread rest is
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

// One accepted connection. Until its head is complete it has until `until`
// to send it; once answered, what it still sends is read away until
// `until`. Closing it resets `fd`.
struct Client {
    FileDescriptor fd;
    Clock::time_point until;
    std::string head;
    bool answered = false;
    std::size_t drained = 0;
};

// Takes what the client sent: its head once that is complete (CR LF CR LF,
// the end of its sending, or headLimit bytes). A client that ends without
// a word, or fails, is closed without an answer.
std::optional<std::string> readHead(Client& client) {
    std::array<char, CallbackServer::readChunk> chunk{};
    const ssize_t count = ::recv(client.fd.get(), chunk.data(), chunk.size(), 0);
    if (count < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) client.fd.reset();
        return std::nullopt;
    }
    if (count == 0) {
        if (!client.head.empty()) return client.head;
        client.fd.reset();
        return std::nullopt;
    }
    const std::size_t searchFrom = client.head.size() >= 3 ? client.head.size() - 3 : 0;
    client.head.append(chunk.data(), static_cast<std::size_t>(count));
    if (client.head.find("\r\n\r\n", searchFrom) != std::string::npos ||
        client.head.size() >= CallbackServer::headLimit) {
        return client.head;
    }
    return std::nullopt;
}

// Reads away what an answered client still sends; closes it at its end,
// on a failure or after lingerBytes.
void drain(Client& client) {
    std::array<char, CallbackServer::readChunk> chunk{};
    const ssize_t count = ::recv(client.fd.get(), chunk.data(), chunk.size(), 0);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count > 0) client.drained += static_cast<std::size_t>(count);
    if (count <= 0 || client.drained >= lingerBytes) client.fd.reset();
}

// Sends the answer in one piece (far smaller than a socket's buffer, so it
// never waits), ends the sending side and lets the client linger. Failures
// are ignored: the request's outcome stands.
void answer(Client& client, const Decision& decision) {
    const std::string bytes = callbackAnswer(decision.status, decision.message);
    while (::send(client.fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::shutdown(client.fd.get(), SHUT_WR);
    client.answered = true;
    client.until = Clock::now() + lingerLimit;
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

    std::vector<int> listeners{v4_.get()};
    if (v6_) listeners.push_back(v6_.get());
    // Every connection is served at once, each within its own deadline, so
    // that one that dawdles holds up no other.
    std::vector<Client> clients;
    // The request that ends the wait, once answered: its client lingers alone.
    std::optional<Decision> ending;
    std::vector<pollfd> polled;
    while (true) {
        if (stop.stop_requested()) throw Cancelled();
        const Clock::time_point now = Clock::now();
        std::erase_if(clients, [&](const Client& client) { return !client.fd || client.until <= now; });
        if (ending && clients.empty()) {
            if (ending->code) return *ending->code;
            throw *ending->error;
        }
        if (!ending && now >= deadline) throw PlaudError::login(browserTimeoutText(timeout));

        polled.clear();
        Clock::time_point until = ending ? Clock::time_point::max() : deadline;
        for (const Client& client : clients) {
            polled.push_back({client.fd.get(), POLLIN, 0});
            until = std::min(until, client.until);
        }
        const std::size_t clientCount = polled.size();
        if (!ending && clients.size() < connectionLimit) {
            for (int fd : listeners) polled.push_back({fd, POLLIN, 0});
        }
        polled.push_back({wake.get(), POLLIN, 0});
        const int ready = ::poll(polled.data(), polled.size(), millisecondsUntil(until));
        if (ready < 0 && errno != EINTR) {
            throw PlaudError::io("cannot wait for the login callback: " + systemMessage(errno));
        }
        if (ready <= 0) continue;
        if (polled.back().revents != 0) throw Cancelled();

        for (std::size_t i = 0; i < clientCount; ++i) {
            if (polled[i].revents == 0) continue;
            Client& client = clients[i];
            if (client.answered) {
                drain(client);
                continue;
            }
            const auto head = readHead(client);
            if (!head) continue;
            Decision decision = decide(*head, expectedState);
            answer(client, decision);
            if (decision.code || decision.error) {
                // No later connection is served once the wait has its outcome.
                ending = std::move(decision);
                Client last = std::move(client);
                clients.clear();
                clients.push_back(std::move(last));
                break;
            }
        }
        if (ending) continue;
        for (std::size_t i = clientCount; i + 1 < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            FileDescriptor connection(::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection) {
                Client& client = clients.emplace_back();
                client.fd = std::move(connection);
                client.until = after(readTimeout_);
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory would only repeat; anything else is one failed connection.
                throw PlaudError::io("cannot accept the login callback: " + systemMessage(errno));
            }
        }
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
