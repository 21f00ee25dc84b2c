#pragma once
// A D-Bus session bus of a test's own (dbus-daemon), from the command line of
// scripts/test-services.sh: it starts no service, and fakes of services own
// their well-known names on it. ctest runs tests side by side, and two fakes
// cannot own one name on the script's shared bus.

#include <memory>
#include <string>

#include "Support/BackgroundProcess.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class SessionBus {
public:
    // Starts it and waits up to 10 s for its socket; when it does not come,
    // running() is false and failure() tells why.
    SessionBus();

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // As DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& address() const { return address_; }

private:
    TempDir folder_;
    std::unique_ptr<BackgroundProcess> process_;
    std::string address_;
    std::string failure_;
};

}  // namespace ruvel::test
