#pragma once
// D-Bus calls awaited by tasks (Base/Task.h): the call goes out at once and
// the awaiting task resumes on its executor with the reply, or with an error
// message once `deadline` has passed; the thread is never blocked. A bus that
// is not connected answers with an error at once. Nothing here throws
// (but Cancelled, when the awaiting task is stopped) or logs. Used on the
// thread of a Qt event loop, which delivers the replies.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <chrono>
#include <string>

#include "Base/Task.h"

namespace ruvel {

Task<QDBusMessage> busCall(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds deadline);

// Whether `name` has an owner on the bus, or the bus could start one; false
// on any error, and without a connected bus.
Task<bool> busNameAvailable(QDBusConnection bus, QString name, std::chrono::milliseconds deadline);

// The reply's text for a log line: "<error name>: <message>".
std::string busErrorText(const QDBusMessage& reply);

}  // namespace ruvel
