/*
 * Runs the action on three triggers: start, wake and a chain of single delayed posts. Each
 * interval run posts its successor when it finishes, while start and wake runs leave that chain
 * alone. The token in activity_ ties posts to one start(), and lifetime_ ties spawned runs to the
 * scheduler.
 */
#include "Shell/Scheduler.h"

#include <algorithm>
#include <utility>

#include "Base/Duration.h"
#include "Base/Log.h"
#include "Base/ScopeExit.h"
#include "Jobs/SchedulerRestart.h"

namespace ruvel {

std::int64_t intervalWholeSeconds(double seconds) {
    // Casting a double of 2^63 or more to int64_t is undefined, so the bound is tested first; NaN
    // fails the comparison too and gives INT64_MAX.
    return seconds < 0x1p63 ? static_cast<std::int64_t>(seconds) : INT64_MAX;
}

Scheduler::Configuration Scheduler::Configuration::every(double seconds, bool runAtStart) {
    const double interval = std::max(seconds, 1.0);
    // 600 s gives a tolerance of 60 s, 7200 s is capped at 300 s, and 0.2 s becomes an interval of
    // 1 s with 0.1 s.
    return {interval, std::min(interval / 10, 300.0), runAtStart, true};
}

Scheduler::Configuration Scheduler::Configuration::from(std::int64_t intervalMinutes, const Environment& environment) {
    const std::optional<std::int64_t> override = SchedulerRestart::overrideSeconds(environment);
    return every(override ? static_cast<double>(*override) : SchedulerRestart::intervalSeconds(intervalMinutes), true);
}

Scheduler::Scheduler(std::string identifier, Action action, Executor& executor, const SleepMonitor& sleepMonitor)
    : identifier_(std::move(identifier)),
      action_(std::move(action)),
      executor_(executor),
      sleepMonitor_(sleepMonitor) {}

Scheduler::~Scheduler() = default;

void Scheduler::start(Configuration configuration) {
    stop();
    configuration_ = configuration;
    activity_ = std::make_shared<const int>(0);
    schedule(activity_);
    if (configuration.runAfterWake) {
        wakeObserver_ = sleepMonitor_.observe([this](SleepMonitor::Change change) {
            if (change == SleepMonitor::Change::didWake) run(Trigger::wake);
        });
    }
    Log::app.info("scheduler started, interval %{public}ld s", intervalWholeSeconds(configuration.interval));
    if (configuration.runAtStart) run(Trigger::start);
}

void Scheduler::stop() {
    activity_.reset();
    wakeObserver_.reset();
    if (configuration_) Log::app.info("scheduler stopped");
    configuration_.reset();
}

bool Scheduler::enabledByEnvironment(const Environment& environment) {
    const auto value = environment.find(EnvironmentKey::scheduler);
    if (value != environment.end() && value->second == "1") return true;
    if (value != environment.end() && value->second == "0") return false;
    return !environment.contains(EnvironmentKey::home);
}

// The activity lives no longer than the scheduler: once it is gone, so is the scheduler.
void Scheduler::schedule(const std::weak_ptr<const int>& activity) {
    executor_.postAfter(Duration::fromSeconds(configuration_->interval).toChrono(), [this, activity] {
        // After a restart activity_ holds a new token, so a post from the earlier start finds its
        // own expired and ends.
        if (!activity.lock()) return;
        spawn(executor_, std::weak_ptr<const void>(lifetime_),
              intervalRun(action_(Trigger::interval), [this, activity] {
                  // Checked again because the scheduler may have been stopped during the run. The
                  // interval counts from here: at 600 s, a 40 s run puts the next start 640 s
                  // after this one.
                  if (activity.lock()) schedule(activity);
              }));
    });
}

void Scheduler::run(Trigger trigger) { spawn(executor_, std::weak_ptr<const void>(lifetime_), action_(trigger)); }

Task<void> Scheduler::intervalRun(Task<void> run, std::function<void()> completed) {
    // Set up before the await, so a run that throws still schedules the next.
    ScopeExit report([&completed] { completed(); });
    co_await std::move(run);
}

}  // namespace ruvel
