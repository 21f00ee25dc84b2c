#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl-C, a closed
// terminal) ask for the orderly quit instead of ending the process, so a
// recording is saved and the application model is destroyed in order. The
// handler only writes the signal's number into a pipe that the GUI thread
// reads, whichever thread took the signal: nothing else is safe in a signal
// handler. Programs the
// application starts get the default handling back. One at a time; making it
// fails with FileSystemError when the kernel refuses the pipe or the handler.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ruvel {

class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // From now on each signal calls `quit` on the GUI thread; the
    // application must exist.
    void watch(std::function<void()> quit);

private:
    int readEnd_;
    int writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ruvel
