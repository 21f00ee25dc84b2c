#pragma once
// The desktop portal's ScreenCast on a test's own bus (sd-bus, a thread of
// its own): sessions, requests answered through Response signals, and the
// PipeWire remote. Start answers as scripted: 0 with a node the test
// produces (and its size, unless left out), 1 for a cancel, 2 for another
// refusal. Keeps what it was asked, and closes sessions on demand as the
// compositor would.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Support/BusServiceThread.h"
#include "Support/PipeWireServer.h"

namespace ruvel::test {

class FakePortal {
public:
    struct Script {
        std::uint32_t startResponse = 0;
        std::uint32_t node = 0;
        std::optional<std::pair<int, int>> size;
        std::uint32_t cursorModes = 7;           // hidden, embedded and metadata
        std::optional<PipeWireSocket> pipewire;  // what OpenPipeWireRemote connects to
    };

    struct Calls {
        // "CreateSession", "SelectSources", "Start", "OpenPipeWireRemote",
        // "Session.Close", "Request.Close", in order.
        std::vector<std::string> methods;
        std::optional<std::uint32_t> types;
        std::optional<bool> multiple;
        std::optional<std::uint32_t> cursorMode;
        std::optional<std::string> parentWindow;
    };

    // Owns org.freedesktop.portal.Desktop on the bus at `address`; when it
    // cannot, running() is false and failure() tells why.
    FakePortal(const std::string& address, Script script);

    bool running() const { return service_.failure().empty(); }
    const std::string& failure() const { return service_.failure(); }

    Calls calls() const;
    std::size_t openSessions() const;
    // Closes every open session, with its Closed signal.
    void closeSessions();

    struct State;

private:
    std::shared_ptr<State> state_;
    BusServiceThread service_;
};

}  // namespace ruvel::test
