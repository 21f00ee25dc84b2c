#pragma once
// The desktop's notification centre: the user's permission, the posting of
// the notifications the core asks for, and the user's answers to them, handed
// to `onResponse`. Used on the GUI thread; nothing here fails: a notification
// that cannot be posted is logged and dropped.

#include <functional>

#include "Base/Task.h"
#include "Notify/Notification.h"

namespace ruvel {

enum class NotificationPermission { allowed, denied, notDetermined, unavailable };

class NotificationCentre {
public:
    virtual ~NotificationCentre() = default;

    // Readies the centre for posting and for the user's answers; called once.
    virtual void activate() = 0;
    virtual Task<NotificationPermission> permission() = 0;
    // Asks the user when they were never asked, then reads the permission again.
    virtual Task<NotificationPermission> requestAuthorization() = 0;
    virtual Task<void> deliver(NotificationKind kind) = 0;

    // Called with each answer of the user; does nothing until it is set.
    std::function<void(const NotificationResponse&)> onResponse = [](const NotificationResponse&) {};
};

}  // namespace ruvel
