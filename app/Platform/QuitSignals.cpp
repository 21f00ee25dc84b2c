/*
 * Carries a signal number from the handler to the event loop as one byte. The constructor opens
 * the pipe and installs onSignal; watch() adds the notifier whose slot reads the byte back and
 * quits. A signal that comes between the two waits in the pipe. The write end is a global because
 * a signal handler gets no context.
 */
#include "Platform/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

#include "Base/FileSystemError.h"
#include "Base/Log.h"

namespace ruvel {

namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT};

// The pipe's write end, for the handler.
volatile sig_atomic_t signalPipe = -1;

void onSignal(int number) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a quit.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
    errno = saved;
}

bool handleWith(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : quitSignals) {
        if (::sigaction(number, &action, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace

QuitSignals::QuitSignals() {
    int ends[2];
    // Non-blocking, so the handler cannot hang on a full pipe and the read loop in watch() ends
    // once the pipe is drained.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw FileSystemError("pipe2", errno);
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    signalPipe = writeEnd_;
    if (!handleWith(onSignal)) {
        const int error = errno;
        // SIGTERM may have been taken before SIGINT failed, so both go back.
        handleWith(SIG_DFL);
        signalPipe = -1;
        ::close(readEnd_);
        ::close(writeEnd_);
        throw FileSystemError("sigaction", error);
    }
}

QuitSignals::~QuitSignals() {
    // The handlers go first, so that no signal writes to a closed descriptor.
    handleWith(SIG_DFL);
    signalPipe = -1;
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

void QuitSignals::watch() {
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char number = 0;
        while (::read(readEnd_, &number, 1) == 1) {
            Log::app.notice("quitting on signal %{public}d", static_cast<int>(number));
            QCoreApplication::quit();
        }
    });
}

}  // namespace ruvel
