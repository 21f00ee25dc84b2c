#pragma once
// A notification centre with a permission the test sets; asking for it
// turns an undetermined permission into the one the test chose. Every call
// goes to the shared call log, a delivery with the notification's identifier;
// the deliveries are kept whole too.

#include <memory>
#include <string>
#include <vector>

#include "Shell/NotificationCentre.h"
#include "Support/CallLog.h"

namespace ruvel::test {

class FakeNotificationCentre final : public NotificationCentre {
public:
    explicit FakeNotificationCentre(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

    struct Delivery {
        std::string identifier;
        NotificationCategory category;
        std::string title;
        std::string body;
        bool operator==(const Delivery&) const = default;
    };

    NotificationPermission current = NotificationPermission::notDetermined;
    // What the user answers when asked.
    NotificationPermission answer = NotificationPermission::allowed;
    std::vector<Delivery> delivered;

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
    using NotificationCentre::deliver;
    Task<void> deliver(std::string identifier, NotificationCategory category, std::string title,
                       std::string body) override {
        log_->add("deliver(" + identifier + ")");
        delivered.push_back({identifier, category, title, body});
        co_return;
    }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace ruvel::test
