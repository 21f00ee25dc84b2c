#pragma once
// SIGTERM and SIGINT (a logout, a service manager, Ctrl-C) end the event loop
// instead of the process, so the application model is destroyed in order and
// its workers stop. The handler only writes a byte into a pipe that the event
// loop reads: nothing else is safe in a signal handler. Programs the
// application starts get the default handling back. One at a time; making it
// fails with FileSystemError when the kernel refuses the pipe or the handler.

#include <memory>

class QSocketNotifier;

namespace ruvel {

class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // From now on either signal quits the application, which must exist.
    void watch();

private:
    int readEnd_;
    int writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ruvel
