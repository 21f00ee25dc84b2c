/*
 * Posts notifications to the desktop's notification service and passes the user's answers on to
 * onResponse. Two maps mirror each other: ids_ leads from our identifier to the server's id, for
 * replacing, and shown_ from that id back to the identifier and the server, for checking answers.
 * Deliveries run one at a time, so each sees the id the one before it stored. A posting updates
 * both maps, a close signal removes its entry from both, and a change of the service's owner
 * empties them.
 */
#include "Platform/DesktopNotifications.h"

#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "Platform/BusCall.h"

namespace ruvel {

namespace {

const QString notificationsService = "org.freedesktop.Notifications";
const QString notificationsPath = "/org/freedesktop/Notifications";
const QString notificationsInterface = "org.freedesktop.Notifications";
// The key of a click on the notification itself.
constexpr std::string_view defaultAction = "default";

QDBusMessage serverCall(const QString& method) {
    return QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsInterface, method);
}

// The length is passed along because a string_view need not end in a zero.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The click on the notification itself, then the category's buttons, as (key, label) pairs.
QStringList actionList(NotificationCategory category) {
    // The protocol takes a flat list in which keys and labels alternate; the click on the
    // notification itself has an empty label.
    QStringList list{qText(defaultAction), QString()};
    for (const NotificationAction action : actions(category)) {
        list << qText(notificationActionTable.toRaw(action)) << qText(title(action));
    }
    return list;
}

QVariantMap hintsOf(NotificationCategory category) {
    return {{"desktop-entry", QString("net.tovan.ruvel")},
            {"x-ruvel-category", qText(notificationCategoryTable.toRaw(category))}};
}

// A body shown as markup keeps its text: the three characters the markup reserves are escaped.
QString escapeMarkup(const QString& body) {
    QString escaped;
    // A single pass over the original characters keeps the ampersands it adds from being escaped
    // again: "a<b" becomes "a&lt;b".
    for (const QChar c : body) {
        if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, std::chrono::milliseconds deadline)
    : bus_(std::move(bus)),
      deadline_(deadline),
      serverWatcher_(notificationsService, bus_, QDBusServiceWatcher::WatchForOwnerChange),
      executor_(*this) {
    // A server that goes or is replaced takes its notifications with it.
    connect(&serverWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // Ids belong to the server that gave them. Forgetting them makes the next posting a new
        // notification instead of the replacement of an id the new server may have given to
        // someone else.
        shown_.clear();
        ids_.clear();
    });
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::activate() {
    // The answers are broadcast; the slots keep only those meant for us.
    bus_.connect(QString(), notificationsPath, notificationsInterface, "ActionInvoked", this,
                 SLOT(actionInvoked(uint, QString, QDBusMessage)));
    bus_.connect(QString(), notificationsPath, notificationsInterface, "NotificationClosed", this,
                 SLOT(notificationClosed(uint, uint, QDBusMessage)));
    // Runs beside the caller, so activation does not wait for the bus. The task is handed a weak
    // reference and does not prolong lifetime_.
    spawn(executor_, std::weak_ptr<const void>(lifetime_), reportUnavailable());
}

Task<void> DesktopNotifications::reportUnavailable() {
    const bool available = co_await busNameAvailable(bus_, notificationsService, deadline_);
    if (!available) {
        Log::app.notice("notifications unavailable: no notification service on the session bus");
    }
}

Task<NotificationPermission> DesktopNotifications::permission() {
    const bool available = co_await busNameAvailable(bus_, notificationsService, deadline_);
    co_return available ? NotificationPermission::allowed : NotificationPermission::unavailable;
}

Task<NotificationPermission> DesktopNotifications::requestAuthorization() { return permission(); }

Task<void> DesktopNotifications::deliver(std::string identifier, NotificationCategory category, std::string title,
                                         std::string body) {
    // One after the other: each delivery waits for the one begun before it to end.
    const std::optional<Completion<void>> before = std::exchange(lastDelivery_, Completion<void>());
    // Tied to the scope so that it settles after a failed or cancelled delivery too; otherwise the
    // deliveries queued behind would wait forever. It is set up before the wait below for the same
    // reason.
    ScopeExit ended([done = lastDelivery_->callback()] { done(); });
    if (before) co_await *before;
    co_await post(std::move(identifier), category, std::move(title), std::move(body));
}

Task<void> DesktopNotifications::post(std::string identifier, NotificationCategory category, std::string title,
                                      std::string body) {
    const bool available = co_await busNameAvailable(bus_, notificationsService, deadline_);
    if (!available) co_return;
    const QDBusMessage capabilities = co_await busCall(bus_, serverCall("GetCapabilities"), deadline_);
    // A failed query counts as no markup, and the body then goes out unescaped, since a server
    // without markup would show the escapes literally.
    const bool markup = capabilities.type() == QDBusMessage::ReplyMessage &&
                        capabilities.arguments().value(0).toStringList().contains("body-markup");
    // Looked up after the calls above and used before the next one: while this task is suspended,
    // a signal may change the maps and make the iterator invalid.
    const auto previous = ids_.find(identifier);
    const QString text = QString::fromStdString(body);

    QDBusMessage notify = serverCall("Notify");
    // The order and types are those of the protocol's Notify call: program name, id to replace,
    // icon, title, body, actions, hints, timeout. An id of 0 asks for a new notification, the cast
    // keeps it unsigned as the signature demands, and a timeout of -1 leaves the duration to the
    // server.
    notify << QString("Ruvel") << static_cast<uint>(previous != ids_.end() ? previous->second : 0) << QString()
           << QString::fromStdString(title) << (markup ? escapeMarkup(text) : text) << actionList(category)
           << hintsOf(category) << -1;
    const QDBusMessage reply = co_await busCall(bus_, notify, deadline_);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::app.error("cannot deliver a notification: %s", busErrorText(reply));
        co_return;
    }
    const uint id = reply.arguments().value(0).toUInt();
    // Searched again because the maps may have changed during the call. If the identifier had id 5
    // and the server answers 7, the entry of 5 goes and 7 takes its place, which keeps the two
    // maps one to one.
    if (const auto earlier = ids_.find(identifier); earlier != ids_.end()) shown_.erase(earlier->second);
    ids_[identifier] = id;
    shown_[id] = {identifier, reply.service()};
    Log::app.info("notification delivered: %{public}s", name(category));
}

std::map<uint, DesktopNotifications::Shown>::iterator DesktopNotifications::ours(uint id, const QDBusMessage& message) {
    const auto found = shown_.find(id);
    // The id alone is not enough, as any program on the bus can send a signal with the same
    // number. A stranger's message gives the end iterator, like an unknown id.
    return found != shown_.end() && found->second.server == message.service() ? found : shown_.end();
}

void DesktopNotifications::actionInvoked(uint id, const QString& key, const QDBusMessage& message) {
    // The signal is also sent for other programs' notifications. An accepted answer leaves the
    // maps alone; the entry goes when the server reports the notification closed.
    if (ours(id, message) == shown_.end()) return;
    const NotificationResponse response = NotificationResponse::from(key.toStdString(), defaultAction);
    if (const auto* action = std::get_if<NotificationAction>(&response.value)) {
        Log::app.info("notification action: %{public}s", notificationActionTable.toRaw(*action));
    } else if (std::holds_alternative<NotificationResponse::Opened>(response.value)) {
        Log::app.info("notification opened");
    } else {
        Log::app.info("notification dismissed");
    }
    onResponse(response);
}

void DesktopNotifications::notificationClosed(uint id, uint, const QDBusMessage& message) {
    const auto closed = ours(id, message);
    if (closed == shown_.end()) return;
    // The identifier is read from the shown_ entry, so that entry must be erased last.
    ids_.erase(closed->second.identifier);
    shown_.erase(closed);
}

}  // namespace ruvel
