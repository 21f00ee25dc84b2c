#pragma once
// The computer's sleep and wake as logind tells them on the system bus
// (PrepareForSleep: true before a sleep, false after the wake), reported to
// the sleep monitor's observers; only the current owner of
// org.freedesktop.login1 is heard. It can also delay a sleep while the
// program saves its work. Without a system bus or without logind there are
// no reports and no delays, and one log line says so. Lives on the GUI
// thread; nothing here throws (but Cancelled) and no call blocks the thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

#include "Base/Task.h"
#include "Files/FileDescriptor.h"
#include "Shell/GuiExecutor.h"
#include "Shell/SleepMonitor.h"

namespace ruvel {

// A delay lock on sleep: logind waits with the sleep until it is released,
// at most InhibitDelayMaxSec (5 s unless configured). Destruction releases it.
class SleepDelay {
public:
    explicit SleepDelay(FileDescriptor lock) : lock_(std::move(lock)) {}

    void release() { lock_.reset(); }

private:
    FileDescriptor lock_;
};

class LogindSleepMonitor final : public QObject, public SleepMonitor {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};

    explicit LogindSleepMonitor(QDBusConnection systemBus, std::chrono::milliseconds deadline = defaultDeadline);
    ~LogindSleepMonitor() override;

    // Asks logind for a delay lock: "Saving the recording". None without
    // logind; none, logged, when logind refuses.
    Task<std::optional<SleepDelay>> delaySleep();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    Task<void> findLogind();

    QDBusConnection bus_;
    std::chrono::milliseconds deadline_;
    bool logindMissing_ = false;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    GuiExecutor executor_;
};

}  // namespace ruvel
