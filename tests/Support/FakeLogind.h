#pragma once
// logind's manager on a test's own "system" bus: owns org.freedesktop.login1,
// sends PrepareForSleep on demand and answers Inhibit with the write end of
// a fresh pipe, keeping the read end, which sees end-of-file once every copy
// of the lock is closed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Files/FileDescriptor.h"
#include "Support/BusServiceThread.h"

namespace ruvel::test {

class FakeLogind {
public:
    struct Inhibition {
        std::string what;
        std::string who;
        std::string why;
        std::string mode;
    };

    // Serves on the bus at `address`; when it cannot, failure() says why.
    explicit FakeLogind(const std::string& address);

    const std::string& failure() const { return service_.failure(); }
    std::vector<Inhibition> inhibitions() const;
    // Whether the lock handed out by the `index`th Inhibit is released:
    // its pipe's read end is at end-of-file.
    bool released(std::size_t index) const;

    void prepareForSleep(bool sleeping);
    // The next Inhibit announces the sleep before it answers, as logind may
    // when a sleep starts while a lock is being asked for.
    void sleepBeforeNextAnswer();

    struct State;

private:
    std::shared_ptr<State> state_;
    BusServiceThread service_;
};

}  // namespace ruvel::test
