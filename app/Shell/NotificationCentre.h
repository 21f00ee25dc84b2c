#pragma once
// The desktop's notification centre: the user's permission, the posting of
// the notifications the core asks for, and the user's answers to them, handed
// to `onResponse`. Used on the GUI thread; nothing here fails: a notification
// that cannot be posted is logged and dropped.

#include <functional>
#include <string>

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
    // Posts one notification at once; a later one with the same identifier
    // replaces it.
    virtual Task<void> deliver(std::string identifier, NotificationCategory category, std::string title,
                               std::string body) = 0;
    // The notification the core asked for.
    Task<void> deliver(const NotificationKind& kind) {
        return deliver(kind.identifier(), kind.category(), kind.title(), kind.body());
    }

    // Called with each answer of the user; does nothing until it is set.
    std::function<void(const NotificationResponse&)> onResponse = [](const NotificationResponse&) {};
};

}  // namespace ruvel
