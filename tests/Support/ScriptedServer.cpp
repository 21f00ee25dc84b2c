/*
 * Serves scripted HTTP replies on a loopback port and records the requests it could read. An
 * acceptor thread gives each connection a thread of its own, which reads a request, picks its
 * reply and sends it until the connection is to close. The request log, reply queues, routes and
 * thread list share one mutex, and handlers run outside it. For shutdown the destructor sets a
 * flag and writes to a pipe that the waiting threads poll, then joins the acceptor before the
 * connections.
 */
#include "Support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ruvel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Time left for one poll, from 0 to 1000 ms: 2500 ms left gives 1000, so a waiting loop checks its
// flags at least once a second, and a passed deadline gives 0.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

const char* reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

ScriptedReply ScriptedReply::answer(int status, std::string body,
                                    std::vector<std::pair<std::string, std::string>> headers) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

std::vector<std::pair<std::string, std::string>> ScriptedReply::jsonHeaders(std::string requestID) {
    return {{"Content-Type", "application/json"}, {"x-request-id", std::move(requestID)}};
}

// The delay comes before the first byte of the reply, its status line included.
ScriptedReply ScriptedReply::silence(Milliseconds duration, ScriptedReply then) {
    then.delay = duration;
    return then;
}

// Only the body is cut: the head still declares the full length, so the client sees the connection
// end too early.
ScriptedReply ScriptedReply::closeMidBody(std::string body, std::size_t bytes) {
    ScriptedReply reply = answer(200, std::move(body));
    reply.cutAfter = bytes;
    return reply;
}

// As closeMidBody, but the connection stays open and quiet for the duration before it ends.
ScriptedReply ScriptedReply::stallMidBody(std::string body, std::size_t bytes, Milliseconds duration) {
    ScriptedReply reply = closeMidBody(std::move(body), bytes);
    reply.stall = duration;
    return reply;
}

// Sent as they are, without a status line or headers; the connection ends after them.
ScriptedReply ScriptedReply::rawBytes(std::string bytes) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

// A zlib stream of one block with the fixed Huffman codes: a literal zero,
// then copies of 258 bytes at distance 1 (13 bits each), then the rest as
// literals, the end code and the Adler-32 of the zeros.
ScriptedReply ScriptedReply::deflatedZeros(int status, std::size_t size) {
    std::string out = "\x78\x01";
    unsigned bitCount = 0;
    // Appends bits from the lowest bit of each byte upwards, starting a new byte at each multiple
    // of eight. Huffman codes go in from their highest bit, other fields from their lowest: 0x30
    // as a code goes in as 0,0,1,1,0,0,0,0, while the two-bit field 1 goes in as 1,0.
    auto put = [&](unsigned value, unsigned count, bool huffman) {
        for (unsigned i = 0; i < count; ++i) {
            unsigned bit = huffman ? (value >> (count - 1 - i)) & 1 : (value >> i) & 1;
            if (bitCount % 8 == 0) out.push_back('\0');
            out.back() = static_cast<char>(out.back() | (bit << (bitCount % 8)));
            ++bitCount;
        }
    };
    auto literalZero = [&] { put(0x30, 8, true); };
    put(1, 1, false);  // the last block
    put(1, 2, false);  // fixed codes
    std::size_t left = size;
    if (left > 0) {
        // The copies at distance 1 repeat the byte before them, so one zero has to be there first.
        literalZero();
        --left;
    }
    // For a size of 600, 599 zeros are left here: two copies cover 516, and the other 83 follow as
    // literals.
    for (; left >= 258; left -= 258) {
        // Length 258 is symbol 285. The fixed codes for 280 to 287 start at 0xC0, which makes it
        // 0xC5, and it takes no extra bits.
        put(0xC5, 8, true);  // length 258
        put(0, 5, true);     // distance 1
    }
    for (; left > 0; --left) literalZero();
    put(0, 7, true);  // end of block
    // Over zeros the low sum of Adler-32 stays at its start value 1, and the high sum grows by 1 a
    // byte, modulo 65521. A size of 65,522 gives a high sum of 1.
    auto sum = static_cast<std::uint32_t>(size % 65521);
    std::uint32_t adler = (sum << 16) | 1;
    // The checksum starts on a fresh byte, highest byte first; unused bits of the last block byte
    // stay zero.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return answer(status, std::move(out), {{"Content-Encoding", "deflate"}});
}

ScriptedServer::ScriptedServer(Handler handler, Listen listen) : handler_(std::move(handler)), listen_(listen) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    wakeRead_ = FileDescriptor(pipeFds[0]);
    wakeWrite_ = FileDescriptor(pipeFds[1]);

    bool ipv6 = listen == Listen::ipv6;
    listener_ = FileDescriptor(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) throw std::runtime_error("socket failed");
    int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    // No port was set, so the system picks a free one, and getsockname writes it into the same
    // storage for reading below.
    if (::bind(listener_.get(), address, length) != 0 || ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), address, &length) != 0) {
        throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    // Started last: the thread uses the pipe and the listener, and an exception thrown above
    // leaves no thread to join.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    // Set before the byte is written, so a thread that the pipe wakes finds the flag already up.
    stopping_ = true;
    // One byte is enough for all threads: none of them reads it, so the pipe stays readable for
    // each poll.
    char byte = 1;
    (void)!::write(wakeWrite_.get(), &byte, 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined outside it, because a connection may still need the
        // mutex to pick its reply. With the acceptor joined, no further thread is added.
        connections.swap(connections_);
    }
    for (auto& thread : connections) thread.join();
}

std::string ScriptedServer::url(std::string_view pathAndQuery) const {
    std::string host = listen_ == Listen::ipv6 ? "[::1]" : "127.0.0.1";
    return "http://" + host + ":" + std::to_string(port_) + std::string(pathAndQuery);
}

// Replies queued here go out before those of a route, whatever the request asks for.
void ScriptedServer::enqueue(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

bool ScriptedServer::Route::matches(std::string_view requestMethod, std::string_view requestPath) const {
    if (requestMethod != method) return false;
    if (path.ends_with('*')) return requestPath.starts_with(std::string_view(path).substr(0, path.size() - 1));
    return requestPath == path;
}

ScriptedServer::Route& ScriptedServer::routeFor(std::string method, std::string path) {
    for (auto& route : routes_) {
        if (route.method == method && route.path == path) return route;
    }
    return routes_.emplace_back(Route{std::move(method), std::move(path), {}, nullptr});
}

void ScriptedServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routeFor(std::move(method), std::move(path)).handler = std::move(handler);
}

void ScriptedServer::enqueue(std::string method, std::string path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    routeFor(std::move(method), std::move(path)).queue.push_back(std::move(reply));
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> ScriptedServer::requests(std::string_view method, std::string_view path) const {
    // A throwaway route gives this filter the same star rule as the replies.
    Route route{std::string(method), std::string(path), {}, nullptr};
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : requests_) {
        if (route.matches(request.method, request.path())) matching.push_back(request);
    }
    return matching;
}

// Counts the requests since the server started, so it returns at once when enough are already
// there; false means the limit passed first.
bool ScriptedServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void ScriptedServer::stopListening() {
    // Set before the shutdown, which wakes the acceptor's poll: it must then leave the listener
    // out, or the poll would keep returning at once. Connections already open are still served.
    deaf_ = true;
    // The socket stays bound, so the port is not handed to anyone else, but
    // it no longer listens: a connection attempt is answered with a reset.
    ::shutdown(listener_.get(), SHUT_RD);
}

void ScriptedServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{wakeRead_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        if (::poll(fds, deaf_ ? 1 : 2, 1000) <= 0 || stopping_ || deaf_) continue;
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket) continue;
        std::lock_guard lock(mutex_);
        // Finished threads stay in the list until the destructor, so the numbers run from 1 and do
        // not repeat.
        int connection = static_cast<int>(connections_.size()) + 1;
        connections_.emplace_back([this, socket = std::move(socket), connection] {
            try {
                serve(socket.get(), connection);
            } catch (...) {
                // A request the server cannot read ends the connection.
            }
        });
    }
}

// True once the whole time has passed, false when the server shuts down meanwhile. The wait is at
// least 1 ms, so a remainder below that does not spin.
bool ScriptedServer::pause(std::chrono::milliseconds duration) {
    auto deadline = Clock::now() + duration;
    while (!stopping_ && Clock::now() < deadline) {
        pollfd wake{wakeRead_.get(), POLLIN, 0};
        ::poll(&wake, 1, std::max(1, remainingMs(deadline)));
    }
    return !stopping_;
}

bool ScriptedServer::sendAll(int fd, std::string_view bytes) {
    // One deadline for all the bytes, however many sends they take.
    auto deadline = Clock::now() + ioLimit;
    while (!bytes.empty()) {
        if (stopping_ || Clock::now() >= deadline) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeRead_.get(), POLLIN, 0}};
        // A wake-up by the pipe also ends here and goes back to the flag check above.
        if (::poll(fds, 2, remainingMs(deadline)) <= 0 || !(fds[0].revents & POLLOUT)) continue;
        // A peer that has closed gives an error instead of a SIGPIPE that would end the test
        // program; without blocking, the deadline keeps its hold.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Records the request, then looks for a reply: the general queue, the first matching route with a
// queued reply or a handler, the server's own handler, and last a 404. A matching route that has
// neither is passed over. As the recording comes first, waitForRequests can return before the
// reply is sent.
ScriptedReply ScriptedServer::replyFor(const RecordedRequest& request) {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    arrived_.notify_all();
    if (!queue_.empty()) {
        ScriptedReply reply = std::move(queue_.front());
        queue_.pop_front();
        return reply;
    }
    // A copy, since the routes may change once the lock is released.
    Handler handler = handler_;
    std::string path = request.path();
    for (auto& route : routes_) {
        if (!route.matches(request.method, path)) continue;
        if (!route.queue.empty()) {
            ScriptedReply reply = std::move(route.queue.front());
            route.queue.pop_front();
            return reply;
        }
        if (route.handler) {
            handler = route.handler;
            break;
        }
    }
    // The handler runs unlocked, so it may call the server's own methods, such as enqueue() or
    // requests(), without a deadlock.
    lock.unlock();
    if (!handler) return ScriptedReply::answer(404, "no scripted reply");
    try {
        return handler(request);
    } catch (const std::exception& error) {
        // The error reaches the client as a reply, message included, instead of just ending the
        // connection.
        return ScriptedReply::answer(500, std::string("handler failed: ") + error.what());
    }
}

// The buffer belongs to the connection: bytes read past this request stay in it for the next call.
// One deadline covers the wait for the request and its whole body. No value means that the
// connection is to end.
std::optional<RecordedRequest> ScriptedServer::readRequest(int fd, std::string& buffer) {
    auto deadline = Clock::now() + ioLimit;
    // Reads until `buffer` holds `size` bytes; false on close, time-out or shutdown.
    auto fill = [&](std::size_t size) {
        char chunk[65536];
        while (buffer.size() < size) {
            if (stopping_ || Clock::now() >= deadline) return false;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            if (::poll(fds, 2, remainingMs(deadline)) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    };
    auto lineEnd = [&](std::string_view terminator) {
        std::size_t at;
        while ((at = buffer.find(terminator)) == std::string::npos) {
            // Asks for one byte more than is there, which waits for new data before searching
            // again; past 1 MiB without the terminator it gives up.
            if (buffer.size() > (1u << 20) || !fill(buffer.size() + 1)) return std::string::npos;
        }
        return at;
    };

    std::size_t headEnd = lineEnd("\r\n\r\n");
    if (headEnd == std::string::npos) return std::nullopt;
    RecordedRequest request;
    std::string_view head(buffer.data(), headEnd);
    std::size_t firstLine = head.find("\r\n");
    std::string_view requestLine = head.substr(0, firstLine);
    auto space1 = requestLine.find(' ');
    // The target lies between the first and the last space: "GET /a HTTP/1.1" gives "/a". A line
    // with fewer than two spaces is refused.
    auto space2 = requestLine.rfind(' ');
    if (space1 == std::string_view::npos || space2 <= space1) return std::nullopt;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    std::size_t at = firstLine == std::string_view::npos ? head.size() : firstLine + 2;
    while (at < head.size()) {
        // The last header line has no line break within the head, so the failed search is brought
        // down to the head's end.
        std::size_t end = std::min(head.find("\r\n", at), head.size());
        std::string_view line = head.substr(at, end - at);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            request.headers.set(line.substr(0, colon), std::string(value));
        }
        at = end + 2;
    }
    // Only now, since the views used above point into this buffer.
    buffer.erase(0, headEnd + 4);

    if (lowerCase(request.headers.value("Expect").value_or("")) == "100-continue") {
        // A client that sent this header may hold its body back until it gets the interim reply.
        if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
    }
    if (lowerCase(request.headers.value("Transfer-Encoding").value_or("")) == "chunked") {
        for (;;) {
            std::size_t end = lineEnd("\r\n");
            if (end == std::string::npos) return std::nullopt;
            // Hexadecimal, so "1a" is 26; parsing stops at a semicolon, which leaves out chunk
            // extensions. Text that is no number throws, and that ends the connection.
            std::size_t size = std::stoul(buffer.substr(0, end), nullptr, 16);
            buffer.erase(0, end + 2);
            // The two extra bytes are the line break after the data; for the final chunk of size 0
            // they are the closing blank line.
            if (!fill(size + 2)) return std::nullopt;
            request.body.append(buffer, 0, size);
            buffer.erase(0, size + 2);
            if (size == 0) break;
        }
    } else if (auto length = request.headers.value("Content-Length")) {
        std::size_t size = std::stoull(*length);
        if (!fill(size)) return std::nullopt;
        request.body = buffer.substr(0, size);
        buffer.erase(0, size);
    }
    return request;
}

// Sends one reply and tells whether the connection may carry another request; a failed send or a
// shutdown gives false.
bool ScriptedServer::answer(int fd, const ScriptedReply& reply) {
    if (reply.delay.count() > 0 && !pause(reply.delay)) return false;
    if (reply.raw) {
        sendPieces(fd, *reply.raw, reply.chunkSize, reply.chunkPause);
        return false;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) + "\r\n";
    bool hasLength = false;
    std::optional<std::string> connection;
    for (const auto& [name, value] : reply.headers) {
        // A length or Connection header given by the script replaces the default below, so a reply
        // can declare a length other than its body's.
        hasLength = hasLength || headerNameEquals(name, "Content-Length");
        if (headerNameEquals(name, "Connection")) connection = lowerCase(value);
        out += name + ": " + value + "\r\n";
    }
    const std::string_view whole =
        reply.sharedBody ? std::string_view(*reply.sharedBody) : std::string_view(reply.body);
    if (!hasLength) out += "Content-Length: " + std::to_string(whole.size()) + "\r\n";
    if (!connection) out += "Connection: close\r\n";
    out += "\r\n";
    if (!sendAll(fd, out)) return false;

    std::string_view body = whole;
    if (reply.cutAfter) body = body.substr(0, std::min(*reply.cutAfter, body.size()));
    if (!sendPieces(fd, body, reply.chunkSize, reply.chunkPause)) return false;
    if (reply.stall) pause(*reply.stall);
    // Without a scripted keep-alive the connection closes. After a cut body the client still
    // expects the missing bytes, so no further reply could follow on it.
    return connection == "keep-alive" && !reply.cutAfter && !reply.stall;
}

bool ScriptedServer::sendPieces(int fd, std::string_view bytes, std::size_t chunkSize,
                                std::chrono::milliseconds between) {
    // Size 0 sends everything in one piece. Ten bytes in pieces of 4 go out as 4, 4 and 2, with a
    // pause before the second and the third.
    std::size_t piece = chunkSize == 0 ? std::max<std::size_t>(bytes.size(), 1) : chunkSize;
    for (std::size_t sent = 0; sent < bytes.size(); sent += piece) {
        if (sent > 0 && between.count() > 0 && !pause(between)) return false;
        if (!sendAll(fd, bytes.substr(sent, piece))) return false;
    }
    return true;
}

void ScriptedServer::serve(int fd, int connection) {
    std::string buffer;
    bool open = true;
    while (open) {
        auto request = readRequest(fd, buffer);
        if (!request) return;
        // Set before replyFor, which stores its own copy of the request in the log.
        request->connection = connection;
        open = answer(fd, replyFor(*request));
    }
}

}  // namespace ruvel::test
