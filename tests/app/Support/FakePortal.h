#pragma once
// The desktop portal's settings as far as the appearance reads them, for a
// test to serve on its own bus connection under the portal's name.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <optional>
#include <utility>
#include <vector>

namespace ruvel::test {

inline const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");

// The desktop portal's settings as far as the appearance reads them: Read
// answers the scripted colour scheme, wrapped twice as the real portal does,
// or "not found" when none is scripted.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(std::optional<QVariant> scheme) : scheme_(std::move(scheme)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != portalSettings || message.member() != "Read") return false;
        ++reads;
        const QVariantList arguments = message.arguments();
        const bool asked =
            arguments.size() == 2 && arguments[0] == "org.freedesktop.appearance" && arguments[1] == "color-scheme";
        QDBusMessage reply =
            asked && scheme_
                ? message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme_)))))
                : message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting");
        if (holdAnswers) {
            held.emplace_back(connection, std::move(reply));
        } else {
            connection.send(reply);
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Sends the answers held back so far.
    void answer() {
        for (const auto& [connection, reply] : held) connection.send(reply);
        held.clear();
    }

    int reads = 0;
    bool holdAnswers = false;

private:
    std::optional<QVariant> scheme_;
    std::vector<std::pair<QDBusConnection, QDBusMessage>> held;
};

inline void announce(const QDBusConnection& from, const QString& group, const QString& key, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, portalSettings, "SettingChanged");
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(from.send(signal));
}

}  // namespace ruvel::test
