/*
 * Turns Qt's asynchronous D-Bus calls into tasks. A watcher feeds the reply of each call into a
 * completion that the task awaits, and the name check builds on this with up to two calls to the
 * bus daemon. The arguments are taken by value because a coroutine outlives the caller's
 * temporaries once it suspends.
 */
#include "Platform/BusCall.h"

#include <QDBusPendingCallWatcher>
#include <QObject>

#include "Base/Completion.h"

namespace ruvel {

namespace {

QDBusMessage busDaemonCall(const QString& method) {
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method);
}

}  // namespace

Task<QDBusMessage> busCall(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds deadline) {
    Completion<QDBusMessage> reply;
    // Lives until its call finishes, which the deadline guarantees; even an
    // already failed call reports on a later turn of the event loop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(deadline.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [answer = reply.callback()](QDBusPendingCallWatcher* finished) {
                         // The watcher is still emitting its signal here, so it is left to the
                         // event loop to delete.
                         answer(finished->reply());
                         finished->deleteLater();
                     });
    co_return co_await reply;
}

Task<bool> busNameAvailable(QDBusConnection bus, QString name, std::chrono::milliseconds deadline) {
    if (!bus.isConnected()) co_return false;
    QDBusMessage hasOwner = busDaemonCall("NameHasOwner");
    hasOwner << name;
    const QDBusMessage owned = co_await busCall(bus, hasOwner, deadline);
    // A reply without arguments yields an invalid variant, which reads as false.
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool()) co_return true;
    // Asked just when nobody owns the name. This call has a deadline of its own, so with 10
    // seconds the whole check can take about 20.
    const QDBusMessage activatable = co_await busCall(bus, busDaemonCall("ListActivatableNames"), deadline);
    co_return activatable.type() == QDBusMessage::ReplyMessage &&
        activatable.arguments().value(0).toStringList().contains(name);
}

std::string busErrorText(const QDBusMessage& reply) {
    return (reply.errorName() + ": " + reply.errorMessage()).toStdString();
}

}  // namespace ruvel
