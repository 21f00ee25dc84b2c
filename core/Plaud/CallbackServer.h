#pragma once
// The one-shot HTTP server on the loopback interface that receives the
// browser's redirect at the end of the Plaud sign-in: bound on 127.0.0.1 (and
// on ::1 with the same port when it can), it serves its connections side by
// side on the thread that waits, answers each with a small fixed page and
// hands back the authorisation code. Every failure is a PlaudError; a stop
// request throws Cancelled. Each connection has one deadline for its whole
// request and a size bound, and only so many are open at once.
//
//   auto server = CallbackServer::bind(8199);
//   ... open the browser on a redirect URI naming server.port() ...
//   std::string code = server.waitForCode(pkce.state, Duration::seconds(120), stop);
//   server.close();

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Base/Duration.h"
#include "Files/FileDescriptor.h"

namespace ruvel {

class CallbackServer {
public:
    // A request head is read up to this size; what lies beyond is never read.
    static constexpr std::size_t headLimit = 16'384;
    // The largest single read of a connection.
    static constexpr std::size_t readChunk = 1'024;
    // How long a connection may take to send its whole request head.
    static constexpr Duration defaultReadTimeout = Duration::seconds(10);
    // Connections served at once; more wait to be accepted until one is done.
    static constexpr std::size_t connectionLimit = 16;

    // Listens on 127.0.0.1 at `port` (0: a port the system chooses), then on
    // ::1 at the same port when that works. A port another socket listens on
    // fails with login "port <port> is in use; ..."; any other failure with
    // io "cannot listen for the login callback: <system message>". Nothing
    // stays bound after a failure.
    static CallbackServer bind(std::uint16_t port, Duration readTimeout = defaultReadTimeout);

    CallbackServer(CallbackServer&&) = default;
    CallbackServer& operator=(CallbackServer&&) = default;

    // The bound port.
    std::uint16_t port() const { return port_; }
    // True when ::1 is served as well.
    bool listensOnIPv6() const { return static_cast<bool>(v6_); }

    // Serves connections until one brings GET /auth/callback: its code when
    // its "state" equals `expectedState` exactly; login errors for an "error"
    // from the service, a wrong or missing state, or a missing code; login
    // "timed out waiting for the browser" when `timeout` passes first. Other
    // requests get 404 and the wait goes on; a connection whose head is not
    // complete within the read time-out is dropped without an answer.
    std::string waitForCode(const std::string& expectedState, Duration timeout, std::stop_token stop = {});

    // Stops listening; the port is free at once. Call it after waitForCode
    // has returned (or instead of it); destruction does the same.
    void close();

private:
    CallbackServer(FileDescriptor v4, FileDescriptor v6, std::uint16_t port, Duration readTimeout);

    FileDescriptor v4_;
    FileDescriptor v6_;
    std::uint16_t port_;
    Duration readTimeout_;
};

// "timed out waiting for the browser", with " (2 minutes)" for exactly 120 seconds.
std::string browserTimeoutText(Duration timeout);

// The full answer, head and page, for one status and message: 200 "OK", 400
// "Bad Request", anything else "Not Found".
std::string callbackAnswer(int status, std::string_view message);

// Form-encoded pairs split at "&" (empty pieces dropped) and at the first "=";
// keys and values percent-decoded; a later key replaces an earlier one.
std::map<std::string, std::string> parseForm(std::string_view text);

// "%" and two hexadecimal digits become that byte, "+" a space; any other
// "%" stays. The result is UTF-8 with ill-formed sequences as U+FFFD.
std::string percentDecode(std::string_view text);

}  // namespace ruvel
