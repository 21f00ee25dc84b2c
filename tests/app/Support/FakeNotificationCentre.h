#pragma once
// A notification centre with a permission the test sets; asking for it
// turns an undetermined permission into the one the test chose. Every call
// goes to the shared call log, a delivery with the notification's identifier.

#include <memory>
#include <string>

#include "Shell/NotificationCentre.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeNotificationCentre final : public NotificationCentre {
public:
    explicit FakeNotificationCentre(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    NotificationPermission current = NotificationPermission::notDetermined;
    // What the user answers when asked.
    NotificationPermission answer = NotificationPermission::allowed;

    void activate() override { log_->add("activate"); }
    Task<NotificationPermission> permission() override {
        log_->add("permission");
        co_return current;
    }
    Task<NotificationPermission> requestAuthorization() override {
        log_->add("requestAuthorization");
        if (current == NotificationPermission::notDetermined) current = answer;
        co_return current;
    }
    Task<void> deliver(NotificationKind kind) override {
        log_->add("deliver(" + kind.identifier() + ")");
        co_return;
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
