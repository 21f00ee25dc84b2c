/*
 * Holds the application's links to the desktop and publishes what they last reported. The
 * constructor takes over the seams, hooks the notification centre up to `onNotificationResponse`
 * and, unless the environment forbids it, starts the scheduler. Each timer run passes through
 * `scheduledRun`, which records it and then awaits `onScheduledRun`. The refresh and change
 * methods ask a service first and publish its answer afterwards, so observers see only results.
 * `schedulerInterval` and `schedulerIsTest` are shared by the methods that start, change or stop
 * the scheduler and have to follow what it really runs.
 */
#include "Shell/AppServices.h"

#include <utility>

#include "Base/Log.h"
#include "Base/Overloaded.h"
#include "Jobs/SchedulerRestart.h"

namespace ruvel {

// Members are built in the order the header declares them, not in the order of this list.
// `loginItemStatus` comes before `loginItem_` there, so the status is read while `seams.loginItem`
// still holds the item. `sleepMonitor_` comes before `scheduler_`, which takes a reference to the
// monitor. Keep both orders when moving declarations.
AppServices::AppServices(const std::optional<Config>& config, Environment environment, ServiceSeams seams,
                         Executor& executor, Workers& workers, WallClock clock)
    : loginItemStatus(seams.loginItem->status()),
      environment_(std::move(environment)),
      notifications_(std::move(seams.notifications)),
      player_(std::move(seams.mediaEngine)),
      loginItem_(std::move(seams.loginItem)),
      sleepMonitor_(std::move(seams.sleepMonitor)),
      desktop_(std::move(seams.desktop)),
      workers_(workers),
      clock_(std::move(clock)),
      // The scheduler belongs to the services, so its runs end once they are gone.
      scheduler_("net.tovan.ruvel.sync", [this](Scheduler::Trigger trigger) { return scheduledRun(trigger); },
                 executor, *sleepMonitor_) {
    if (config) legacy_ = LegacyService{LegacyAgent(config->paths.userUnits), std::move(seams.processRunner)};
    notifications_->activate();
    // The centre belongs to the services, so it never calls back once they are gone.
    notifications_->onResponse = [this](const NotificationResponse& response) {
        // Set before the callback runs, so a handler that reads `lastAction` finds the answer it
        // is handling.
        lastAction.set(responseText(response));
        onNotificationResponse(response);
    };
    if (Scheduler::enabledByEnvironment(environment_)) {
        // Without a configuration the interval comes from a default-constructed `Settings`.
        startScheduler(config ? config->intervalMinutes() : Settings().intervalMinutes);
    }
}

bool AppServices::developerModeByEnvironment() const {
    // The comparison is exact: "true", "01" or an empty value leave the mode off.
    const auto debug = environment_.find(EnvironmentKey::debug);
    return debug != environment_.end() && debug->second == "1";
}

std::optional<bool> AppServices::notificationsAllowed() const {
    // An optional without a value equals neither constant, so nothing read and never asked both
    // end at the last return.
    const std::optional<NotificationPermission>& permission = notificationPermission.get();
    if (permission == NotificationPermission::allowed) return true;
    if (permission == NotificationPermission::denied) return false;
    return std::nullopt;
}

LoginItemState AppServices::loginItemState() const {
    switch (loginItemStatus.get()) {
    case LoginItem::Status::enabled: return LoginItemState::enabled;
    case LoginItem::Status::notRegistered: return LoginItemState::notRegistered;
    case LoginItem::Status::requiresApproval: return LoginItemState::requiresApproval;
    case LoginItem::Status::notFound: return LoginItemState::notFound;
    }
    // Reached only by a value outside the four cases above.
    return LoginItemState::unknown;
}

Task<void> AppServices::requestNotificationsIfUndetermined() {
    if (environment_.contains(EnvironmentKey::home) && !developerModeByEnvironment()) co_return;
    const NotificationPermission current = co_await notifications_->permission();
    // A permission already decided ends here unpublished; `refreshNotificationPermission` is the
    // method that publishes it.
    if (current != NotificationPermission::notDetermined) co_return;
    const NotificationPermission answer = co_await notifications_->requestAuthorization();
    notificationPermission.set(answer);
}

Task<void> AppServices::refreshNotificationPermission() {
    const NotificationPermission current = co_await notifications_->permission();
    notificationPermission.set(current);
}

Task<void> AppServices::refreshLegacyStatus() {
    if (!legacy_) {
        legacyStatus.set(std::nullopt);
        co_return;
    }
    // The copy lives in the coroutine's frame until the worker has answered, so the reference
    // captured below stays valid and the worker thread never touches the member. It also shares
    // ownership of the runner.
    const LegacyService legacy = *legacy_;
    auto read = [&legacy](std::stop_token stop) { return legacy.agent.status(*legacy.runner, stop); };
    auto status = co_await workers_.call(read);
    legacyStatus.set(std::move(status));
}

void AppServices::refreshLoginItemStatus() { loginItemStatus.set(loginItem_->status()); }

void AppServices::startScheduler(std::int64_t intervalMinutes) {
    const Scheduler::Configuration configuration = Scheduler::Configuration::from(intervalMinutes, environment_);
    scheduler_.start(configuration);
    // Publishes the interval of the configuration, not the argument, because `intervalChanged`
    // compares against this value later.
    schedulerInterval.set(configuration.interval);
    schedulerIsTest.set(false);
}

Task<void> AppServices::scheduledRun(Scheduler::Trigger trigger) {
    // The count, time and trigger are set before the await, so they show a run that is still going
    // on, and count it however it ends.
    schedulerFires.set(schedulerFires.get() + 1);
    schedulerLastFire.set(clock_.now());
    schedulerLastTrigger.set(trigger);
    Log::app.info("scheduled run: %{public}s", schedulerTriggerTable.toRaw(trigger));
    co_await onScheduledRun(trigger);
}

void AppServices::intervalChanged(std::int64_t minutes) {
    // The decision is made from the published state, which is why each start and stop must keep it
    // current. None means the scheduler is left alone.
    const std::optional<double> interval = SchedulerRestart::newInterval(
        schedulerInterval.get(), schedulerIsTest.get(), minutes, SchedulerRestart::overrideSeconds(environment_));
    if (!interval) return;
    // With `false` the restarted scheduler waits one interval before its first run.
    const Scheduler::Configuration configuration = Scheduler::Configuration::every(*interval, false);
    scheduler_.start(configuration);
    schedulerInterval.set(configuration.interval);
}

Task<void> AppServices::sendTestNotification() {
    const NotificationPermission answer = co_await notifications_->requestAuthorization();
    // Published before the delivery, so the state already shows the answer while the notification
    // is being posted.
    notificationPermission.set(answer);
    co_await notifications_->deliver("net.tovan.ruvel.notification.test", NotificationCategory::failed, "Ruvel test",
                                     "A test notification. Press Retry or Later.");
}

void AppServices::registerLoginItem() { changeLoginItem(&LoginItem::registerItem); }

void AppServices::unregisterLoginItem() { changeLoginItem(&LoginItem::unregisterItem); }

// Takes the operation as a member pointer so that registering and unregistering share one way of
// handling failure. A success publishes the status the operation returned and clears the old
// error.
void AppServices::changeLoginItem(LoginItem::Status (LoginItem::*change)()) {
    try {
        loginItemStatus.set((*loginItem_.*change)());
        loginItemError.set(std::nullopt);
    } catch (const Error& error) {
        // The failed operation returned no status, so the item is asked again and the views show
        // what holds now.
        loginItemStatus.set(loginItem_->status());
        loginItemError.set(error.description());
    }
}

void AppServices::startSchedulerTest() {
    schedulerFires.set(0);
    const std::optional<std::int64_t> override = SchedulerRestart::overrideSeconds(environment_);
    const Scheduler::Configuration configuration =
        Scheduler::Configuration::every(override ? static_cast<double>(*override) : 60.0, false);
    scheduler_.start(configuration);
    schedulerInterval.set(configuration.interval);
    // Marks the run as a test, so that `intervalChanged` does not replace it with the regular
    // interval.
    schedulerIsTest.set(true);
}

void AppServices::stopScheduler() {
    scheduler_.stop();
    // None tells `intervalChanged` that nothing runs, so a new setting does not start the
    // scheduler again. `schedulerIsTest` keeps its value and describes the last run.
    schedulerInterval.set(std::nullopt);
}

// Every alternative of the answer needs its own lambda, or the visit does not compile. All of them
// return `std::string`, since a visit needs one common result type.
std::string responseText(const NotificationResponse& response) {
    return std::visit(
        Overloaded{
            [](const NotificationAction& action) { return std::string(notificationActionTable.toRaw(action)); },
            [](const NotificationResponse::Opened&) { return std::string("opened"); },
            [](const NotificationResponse::Dismissed&) { return std::string("dismissed"); },
        },
        response.value);
}

}  // namespace ruvel
