#pragma once
// The application's long-lived links to the desktop: the notification
// centre, the periodic scheduler, the login item, the old background agent,
// the one media player and the desktop's programs, with their last known
// state as observable values. The application model makes one, keeps it for
// the life of the process and sets its two callbacks; the services start no
// jobs themselves. Used on the executor's thread (the GUI thread); nothing
// here throws into the views: failures are logged or kept as state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/Environment.h"
#include "Base/Executor.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Base/Workers.h"
#include "Config/Config.h"
#include "Jobs/LegacyAgent.h"
#include "Jobs/ProcessRunner.h"
#include "Notify/Notification.h"
#include "Shell/Desktop.h"
#include "Shell/LoginItem.h"
#include "Shell/MediaEngine.h"
#include "Shell/NotificationCentre.h"
#include "Shell/Player.h"
#include "Shell/Scheduler.h"
#include "Shell/SleepMonitor.h"
#include "Status/AppFacts.h"
#include "Time/Timestamp.h"
#include "Time/WallClock.h"

namespace ruvel {

// The desktop's side of the services: the program's, or the tests' fakes.
struct ServiceSeams {
    std::unique_ptr<NotificationCentre> notifications;
    // What the one player plays with.
    std::unique_ptr<MediaEngine> mediaEngine;
    std::unique_ptr<LoginItem> loginItem;
    // Runs the old background agent's commands.
    std::shared_ptr<ProcessRunning> processRunner;
    // Tells the scheduler of each wake.
    std::shared_ptr<const SleepMonitor> sleepMonitor;
    std::unique_ptr<Desktop> desktop;
};

// The old background agent and the runner of its commands.
struct LegacyService {
    LegacyAgent agent;
    std::shared_ptr<ProcessRunning> runner;
};

class AppServices {
public:
    // Without a configuration there is no old agent to know of, and the
    // scheduler, unless the environment turns it off, runs at the default
    // interval. `executor` runs the scheduled runs and `workers` the old
    // agent's commands; both must outlive the services. `clock` tells the
    // time of each scheduled run.
    AppServices(const std::optional<Config>& config, Environment environment, ServiceSeams seams, Executor& executor,
                Workers& workers, WallClock clock);
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const Environment& environment() const { return environment_; }
    NotificationCentre& notifications() { return *notifications_; }
    const std::optional<LegacyService>& legacy() const { return legacy_; }
    Player& player() { return player_; }
    Desktop& desktop() { return *desktop_; }
    LoginItem& loginItem() { return *loginItem_; }
    // The sync timer, "net.tovan.ruvel.sync".
    Scheduler& scheduler() { return scheduler_; }

    // Takes each answer of the user to a notification; does nothing until set.
    std::function<void(const NotificationResponse&)> onNotificationResponse = [](const NotificationResponse&) {};
    // Runs each scheduled sync, awaited by the scheduler; does nothing until set.
    std::function<Task<void>(Scheduler::Trigger trigger)> onScheduledRun = [](Scheduler::Trigger) -> Task<void> {
        co_return;
    };

    // The user's last answer: an action's identifier, "opened" or "dismissed".
    Published<std::optional<std::string>> lastAction;
    Published<std::optional<NotificationPermission>> notificationPermission;
    Published<LoginItem::Status> loginItemStatus;
    // Why the last change of the login item failed, in the system's words.
    Published<std::optional<std::string>> loginItemError;
    // Stays none without an old agent to ask about.
    Published<std::optional<LegacyAgentStatus>> legacyStatus;
    // Scheduled runs since launch, or since the last scheduler test began.
    Published<std::int64_t> schedulerFires{0};
    Published<std::optional<Timestamp>> schedulerLastFire;
    Published<std::optional<Scheduler::Trigger>> schedulerLastTrigger;
    // The interval the scheduler runs with, in seconds; none while it is off.
    Published<std::optional<double>> schedulerInterval;
    // The scheduler runs, or last ran, the developer's test configuration.
    Published<bool> schedulerIsTest{false};

    // RUVEL_DEBUG is exactly "1".
    bool developerModeByEnvironment() const;
    // What the status and the diagnostic checks take of the last permission
    // read: none when the user was never asked, or nothing was read.
    std::optional<bool> notificationsAllowed() const;
    LoginItemState loginItemState() const;

    // Asks for the permission when the user was never asked, unless the
    // program runs with its own application folder (RUVEL_HOME present, even
    // empty) outside the developer's mode. Stores only what the asking gave.
    Task<void> requestNotificationsIfUndetermined();
    Task<void> refreshNotificationPermission();
    // Asks the user's service manager on a worker thread.
    Task<void> refreshLegacyStatus();
    void refreshLoginItemStatus();

    // After the sync interval in the settings changed: restarts a regular
    // scheduler at the new interval, without a run at once. A stopped
    // scheduler, the developer's test and an unchanged interval stay as they are.
    void intervalChanged(std::int64_t minutes);

    // The developer's operations.
    // Asks for the permission when never asked, then posts a test
    // notification with the buttons "Retry" and "Later", whatever the answer.
    Task<void> sendTestNotification();
    // A failure keeps the desktop's words in `loginItemError`; the next success clears them.
    void registerLoginItem();
    void unregisterLoginItem();
    // Restarts the scheduler every RUVEL_TEST_INTERVAL_SECONDS (60 s
    // without it), the first run one interval from now; the count starts again.
    void startSchedulerTest();
    void stopScheduler();

private:
    // The regular scheduler at launch, with a run at once.
    void startScheduler(std::int64_t intervalMinutes);
    // The scheduler's action: counts the run and hands it on.
    Task<void> scheduledRun(Scheduler::Trigger trigger);
    void changeLoginItem(LoginItem::Status (LoginItem::*change)());

    Environment environment_;
    std::unique_ptr<NotificationCentre> notifications_;
    std::optional<LegacyService> legacy_;
    Player player_;
    std::unique_ptr<LoginItem> loginItem_;
    std::shared_ptr<const SleepMonitor> sleepMonitor_;
    std::unique_ptr<Desktop> desktop_;
    Workers& workers_;
    WallClock clock_;
    Scheduler scheduler_;
};

// The text `lastAction` keeps of an answer.
std::string responseText(const NotificationResponse& response);

}  // namespace ruvel
