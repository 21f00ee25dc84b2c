#pragma once
// The desktop's file manager as far as revealing goes: serves
// org.freedesktop.FileManager1 on a connection of its own to a test's bus,
// records each ShowItems call's arguments and answers it at once, or never,
// as the test chooses. Served on the GUI thread: calls arrive while the test
// turns the event loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantList>
#include <string>
#include <vector>

namespace ruvel::test {

class FakeFileManager final : public QDBusVirtualObject {
public:
    // Connects to the bus at `address` and takes the file manager's name.
    explicit FakeFileManager(const std::string& address);
    ~FakeFileManager() override;
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // False when the bus refused the connection, the object or the name.
    bool serving() const { return serving_; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    std::vector<QVariantList> calls;
    bool answers = true;

private:
    QString connectionName_;
    bool serving_ = false;
};

}  // namespace ruvel::test
