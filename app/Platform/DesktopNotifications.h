#pragma once
// The notification centre of the freedesktop.org desktop: the
// org.freedesktop.Notifications service on the session bus. It counts as
// available while the name has an owner or the bus can start one, asked at
// each use, so a server that comes after the program is used; without a
// session bus it is unavailable. There is no permission to ask for: allowed
// while available. Each notification carries its buttons; one posted again
// under the same identifier replaces the one the server showed. Calls never
// block the thread: each waits for its reply, up to the deadline, and the
// next waits for it; a failed posting is logged and dropped. The user's
// answers count only for a notification this program posted, and only when
// the server that posted it sends them. Lives on the GUI thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Base/Completion.h"
#include "Shell/GuiExecutor.h"
#include "Shell/NotificationCentre.h"

namespace ruvel {

class DesktopNotifications final : public QObject, public NotificationCentre {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};

    explicit DesktopNotifications(QDBusConnection bus, std::chrono::milliseconds deadline = defaultDeadline);
    ~DesktopNotifications() override;

    // Listens to the user's answers, and logs once when no server is there.
    void activate() override;
    Task<NotificationPermission> permission() override;
    Task<NotificationPermission> requestAuthorization() override;
    using NotificationCentre::deliver;
    Task<void> deliver(std::string identifier, NotificationCategory category, std::string title,
                       std::string body) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    // A notification the server showed for us: its identifier, and the
    // server's unique name on the bus, the only sender of its answers.
    struct Shown {
        std::string identifier;
        QString server;
    };

    Task<void> post(std::string identifier, NotificationCategory category, std::string title, std::string body);
    Task<void> reportUnavailable();
    // The notification `id`, when the message's sender showed it for us; else the end.
    std::map<uint, Shown>::iterator ours(uint id, const QDBusMessage& message);

    QDBusConnection bus_;
    std::chrono::milliseconds deadline_;
    QDBusServiceWatcher serverWatcher_;
    std::map<uint, Shown> shown_;
    // The server's id of the last notification of each identifier.
    std::map<std::string, uint> ids_;
    // Settled when the delivery begun last has ended.
    std::optional<Completion<void>> lastDelivery_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    GuiExecutor executor_;
};

}  // namespace ruvel
