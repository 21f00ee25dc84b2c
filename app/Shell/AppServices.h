#pragma once
// The application's long-lived links to the desktop: the notification
// centre, the login item, the old background agent and the one media player,
// with their last known state as observable values. The application model
// makes one, keeps it for the life of the process and sets its callback.
// Used on the GUI thread; nothing here throws into the views: failures are
// logged or kept as state.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Environment.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Base/Workers.h"
#include "Config/Config.h"
#include "Jobs/LegacyAgent.h"
#include "Jobs/ProcessRunner.h"
#include "Notify/Notification.h"
#include "Shell/LoginItem.h"
#include "Shell/NotificationCentre.h"
#include "Shell/Player.h"

namespace ruvel {

// The desktop's side of the services: the program's, or the tests' fakes.
struct ServiceSeams {
    std::unique_ptr<NotificationCentre> notifications;
    std::unique_ptr<Player> player;
    std::unique_ptr<LoginItem> loginItem;
    // Runs the old background agent's commands.
    std::shared_ptr<ProcessRunning> processRunner;
};

// The old background agent and the runner of its commands.
struct LegacyService {
    LegacyAgent agent;
    std::shared_ptr<ProcessRunning> runner;
};

class AppServices {
public:
    // Without a configuration there is no old agent to know of. `workers`
    // runs the old agent's commands and must outlive the services.
    AppServices(const std::optional<Config>& config, Environment environment, ServiceSeams seams, Workers& workers);
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const Environment& environment() const { return environment_; }
    NotificationCentre& notifications() { return *notifications_; }
    const std::optional<LegacyService>& legacy() const { return legacy_; }
    Player& player() { return *player_; }

    // Takes each answer of the user to a notification; does nothing until set.
    std::function<void(const NotificationResponse&)> onNotificationResponse = [](const NotificationResponse&) {};

    // The user's last answer: an action's identifier, "opened" or "dismissed".
    Published<std::optional<std::string>> lastAction;
    Published<std::optional<NotificationPermission>> notificationPermission;
    Published<LoginItem::Status> loginItemStatus;
    // Why the last change of the login item failed, in the system's words.
    Published<std::optional<std::string>> loginItemError;
    // Stays none without an old agent to ask about.
    Published<std::optional<LegacyAgentStatus>> legacyStatus;

    // RUVEL_DEBUG is exactly "1".
    bool developerModeByEnvironment() const;

    // Asks for the permission when the user was never asked, unless the
    // program runs with its own application folder (RUVEL_HOME present, even
    // empty) outside the developer's mode. Stores only what the asking gave.
    Task<void> requestNotificationsIfUndetermined();
    Task<void> refreshNotificationPermission();
    // Asks the user's service manager on a worker thread.
    Task<void> refreshLegacyStatus();
    void refreshLoginItemStatus();

private:
    Environment environment_;
    std::unique_ptr<NotificationCentre> notifications_;
    std::optional<LegacyService> legacy_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<LoginItem> loginItem_;
    Workers& workers_;
};

// The text `lastAction` keeps of an answer.
std::string responseText(const NotificationResponse& response);

}  // namespace ruvel
