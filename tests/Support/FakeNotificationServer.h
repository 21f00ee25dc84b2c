#pragma once
// A freedesktop.org notification server on a test's own bus: owns
// org.freedesktop.Notifications, keeps every Notify call, gives ids (the
// same id again for a notification it replaces), and sends the user's
// answers (ActionInvoked) and closings (NotificationClosed) on demand. It
// can also take the Notify calls and never answer them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Support/BusServiceThread.h"

namespace ruvel::test {

class FakeNotificationServer {
public:
    struct Script {
        std::vector<std::string> capabilities = {"actions", "body"};
        bool answersNotify = true;
    };

    struct Notification {
        std::string appName;
        std::uint32_t replacesID = 0;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints;  // the string-valued ones
        std::int32_t timeout = 0;
        std::uint32_t id = 0;  // what the server answered; 0 when it did not
    };

    // Serves on the bus at `address`; when it cannot, failure() says why.
    FakeNotificationServer(const std::string& address, Script script);

    const std::string& failure() const { return service_.failure(); }
    std::vector<Notification> notifications() const;

    // As the user would: a button, or "default" for the notification itself.
    void invokeAction(std::uint32_t id, const std::string& key);
    void close(std::uint32_t id);

    struct State;

private:
    std::shared_ptr<State> state_;
    BusServiceThread service_;
};

}  // namespace ruvel::test
