#pragma once
// A bus of the test's own (a dbus-daemon from tests/Support) and the
// program's QtDBus connection to it, closed with it: each test case talks
// over its own bus, never the machine's.

#include <QDBusConnection>
#include <QString>
#include <atomic>
#include <string>

#include "Support/SessionBus.h"

namespace ruvel::test {

class PrivateBus {
public:
    PrivateBus() : connection_(QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name_)) {}
    ~PrivateBus() { QDBusConnection::disconnectFromBus(name_); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return bus_.running(); }
    const std::string& failure() const { return bus_.failure(); }
    const std::string& address() const { return bus_.address(); }
    QDBusConnection connection() const { return connection_; }

private:
    static QString uniqueName() {
        static std::atomic<int> made{0};
        return "ruvel-test-bus-" + QString::number(++made);
    }

    SessionBus bus_;
    QString name_ = uniqueName();
    QDBusConnection connection_;
};

// A connection to nothing: no bus answers at this address.
inline QDBusConnection noBus() {
    return QDBusConnection::connectToBus("unix:path=/nonexistent/ruvel-no-bus", "ruvel-test-no-bus");
}

}  // namespace ruvel::test
