#pragma once
// An X server of a test's own (Xvfb) on a display number no one else uses,
// from the command line of scripts/test-services.sh: one screen, 2560×1600 of
// 24 bits unless asked otherwise, with Composite and MIT-SHM and no window
// manager. For tests that
// change the server's state (a window manager's properties on the root) or
// need the screen to themselves; tests that only film their own window use
// the script's shared server (DISPLAY).

#include <memory>
#include <string>

#include "Support/BackgroundProcess.h"

namespace ruvel::test {

class XvfbServer {
public:
    // Starts it and waits up to 10 s for its display number; when none
    // comes, running() is false and failure() tells why.
    // `screen` in Xvfb's form, "1600x1000x24".
    explicit XvfbServer(const std::string& screen = "2560x1600x24");

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // DISPLAY's form, ":7".
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::string display_;
    std::string failure_;
};

// The shared server's DISPLAY; empty without one.
std::string sharedDisplay();

}  // namespace ruvel::test
