#pragma once
// A private D-Bus bus for one test: a dbus-daemon of its own on a socket in a
// temporary folder, with no service activation and no access rules, so that
// only the services the test registers answer and nothing of the machine's
// own session takes part. It ends with the object.

#include <string>

#include "Support/BackgroundProcess.h"
#include "Support/TempDir.h"

namespace ruvel::test {

class PrivateBus {
public:
    // Throws std::runtime_error when the daemon is not listening within 10 s.
    PrivateBus();

    // The address to connect to, "unix:path=…".
    const std::string& address() const { return address_; }

private:
    TempDir folder_;
    std::string address_;
    BackgroundProcess daemon_;
};

}  // namespace ruvel::test
