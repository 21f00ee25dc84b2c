/*
 * Passes logind's sleep and wake signal on to the observers and obtains the lock that delays a
 * sleep. The constructor subscribes to the signal before it starts looking for the service, so
 * reports do not wait for that lookup. A missing bus or a failed lookup sets logindMissing_, which
 * makes delaySleep() give up without a call. Until the lookup has answered the flag is still
 * false, so an early delaySleep() asks logind and is bound only by the deadline.
 */
#include "Platform/LogindSleepMonitor.h"

#include <fcntl.h>

#include <QDBusUnixFileDescriptor>
#include <cerrno>
#include <utility>

#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Platform/BusCall.h"

namespace ruvel {

namespace {

const QString logindService = "org.freedesktop.login1";
const QString logindPath = "/org/freedesktop/login1";
const QString logindInterface = "org.freedesktop.login1.Manager";

}  // namespace

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection systemBus, std::chrono::milliseconds deadline)
    : bus_(std::move(systemBus)), deadline_(deadline), executor_(*this) {
    if (!bus_.isConnected()) {
        logindMissing_ = true;
        Log::app.notice("sleep and wake not watched: no system bus");
        return;
    }
    // Naming the service keeps only what its current owner sends.
    bus_.connect(logindService, logindPath, logindInterface, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    spawn(executor_, std::weak_ptr<const void>(lifetime_), findLogind());
}

LogindSleepMonitor::~LogindSleepMonitor() = default;

Task<void> LogindSleepMonitor::findLogind() {
    const bool available = co_await busNameAvailable(bus_, logindService, deadline_);
    if (available) co_return;
    logindMissing_ = true;
    Log::app.notice("sleep and wake not watched: no logind on the system bus");
}

void LogindSleepMonitor::prepareForSleep(bool sleeping) { report(sleeping ? Change::willSleep : Change::didWake); }

Task<std::optional<SleepDelay>> LogindSleepMonitor::delaySleep() {
    if (logindMissing_) co_return std::nullopt;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(logindService, logindPath, logindInterface, "Inhibit");
    // logind reads these by position: what to hold up, who asks, why, and the mode. "delay"
    // postpones a sleep for a limited time, where "block" would forbid it.
    inhibit << QString("sleep") << QString("Ruvel") << QString("Saving the recording") << QString("delay");
    const QDBusMessage reply = co_await busCall(bus_, inhibit, deadline_);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::app.error("cannot delay sleep: %s", busErrorText(reply));
        co_return std::nullopt;
    }
    // An answer without arguments yields an invalid descriptor here; it becomes -1 below and ends
    // in the "no lock" message.
    const auto lock = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    // Our own copy: the reply's copies close with it.
    FileDescriptor held(lock.isValid() ? ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!held) {
        Log::app.error("cannot delay sleep: %s", lock.isValid() ? systemMessage(errno) : "no lock in the answer");
        co_return std::nullopt;
    }
    co_return SleepDelay(std::move(held));
}

}  // namespace ruvel
