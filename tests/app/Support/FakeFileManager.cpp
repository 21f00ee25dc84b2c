/*
 * Answers ShowItems on a bus connection of its own: each call's arguments are kept in `calls`, and
 * an empty reply goes out only while `answers` is true.
 */
#include "Support/FakeFileManager.h"

#include <atomic>

namespace ruvel::test {

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

// Qt returns the existing connection when a name is reused, so two fakes sharing one would also be
// disconnected together.
QString uniqueConnectionName() {
    static std::atomic<int> made{0};
    return "ruvel-test-file-manager-" + QString::number(++made);
}

}  // namespace

FakeFileManager::FakeFileManager(const std::string& address) : connectionName_(uniqueConnectionName()) {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName_);
    // The object goes in before the name, so a caller that sees the name finds it served.
    serving_ = connection.isConnected() && connection.registerVirtualObject(objectPath, this) &&
               connection.registerService(serviceName);
}

FakeFileManager::~FakeFileManager() { QDBusConnection::disconnectFromBus(connectionName_); }

bool FakeFileManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != serviceName || message.member() != "ShowItems") return false;
    calls.push_back(message.arguments());
    if (answers) connection.send(message.createReply());
    return true;
}

}  // namespace ruvel::test
