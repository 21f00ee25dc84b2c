#pragma once
// The periodic scheduler: runs one action every interval, once when it
// starts (when asked) and each time the computer wakes from sleep (when
// asked), telling the action why. Interval runs are delayed work of the
// executor, on CLOCK_BOOTTIME, so an interval that falls due during a sleep
// runs at the wake, beside the wake run; the next interval run is scheduled
// once the action has returned (its completion). Runs never wait for each
// other: whoever the action calls refuses the overlap. The configuration
// keeps its tolerance although no timer here takes one. Used on the
// executor's thread; nothing here fails. Runs spawned while the scheduler
// lives end quietly at their next resumption once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Base/EnumTable.h"
#include "Base/Environment.h"
#include "Base/Executor.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Shell/SleepMonitor.h"

namespace ruvel {

class Scheduler {
public:
    enum class Trigger { start, interval, wake };

    struct Configuration {
        double interval;   // seconds between runs
        double tolerance;  // how far a run may move
        bool runAtStart;
        bool runAfterWake;

        // Every max(seconds, 1) seconds, with a tolerance of a tenth of that
        // up to 5 minutes and a run after each wake.
        static Configuration every(double seconds, bool runAtStart);
        // At launch: the interval the settings ask for, or a positive
        // RUVEL_TEST_INTERVAL_SECONDS; a run at once and after each wake.
        static Configuration from(std::int64_t intervalMinutes, const Environment& environment);

        bool operator==(const Configuration&) const = default;
    };

    using Action = std::function<Task<void>(Trigger trigger)>;

    // Stopped at first. `executor` and `sleepMonitor` must outlive it.
    Scheduler(std::string identifier, Action action, Executor& executor, const SleepMonitor& sleepMonitor);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    const std::string& identifier() const { return identifier_; }
    // None while stopped.
    const std::optional<Configuration>& configuration() const { return configuration_; }

    // Stops, then runs with `configuration`: the first interval run one
    // interval from now, the start run at once when asked.
    void start(Configuration configuration);
    // Stopping a stopped scheduler does nothing and logs nothing.
    void stop();

    // RUVEL_SCHEDULER "1" turns it on and "0" off; otherwise it is off
    // exactly when RUVEL_HOME is present, even empty.
    static bool enabledByEnvironment(const Environment& environment);

private:
    // Schedules the next interval run of `activity`, one interval from now.
    void schedule(const std::weak_ptr<const int>& activity);
    void run(Trigger trigger);
    // Awaits the action's run, then reports its completion, however the run ends.
    static Task<void> intervalRun(Task<void> run, std::function<void()> completed);

    std::string identifier_;
    Action action_;
    Executor& executor_;
    const SleepMonitor& sleepMonitor_;
    // Held while the scheduler lives; its runs hold it weakly.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    // The running activity; its delayed runs hold it weakly, so a stop disarms them.
    std::shared_ptr<const int> activity_;
    Observation wakeObserver_;
    std::optional<Configuration> configuration_;
};

// An interval in whole seconds, the fraction dropped; from 2^63 on the largest 64-bit number.
std::int64_t intervalWholeSeconds(double seconds);

inline constexpr EnumTable schedulerTriggerTable{std::array{
    std::pair{Scheduler::Trigger::start, std::string_view("start")},
    std::pair{Scheduler::Trigger::interval, std::string_view("interval")},
    std::pair{Scheduler::Trigger::wake, std::string_view("wake")},
}};

}  // namespace ruvel
