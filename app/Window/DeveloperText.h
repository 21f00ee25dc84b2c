#pragma once
// The texts of the developer section: the status lines of the
// notifications, the login item, the sync timer and the old background
// service. Pure; nothing here fails.

#include <unicode/locid.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Jobs/LegacyAgent.h"
#include "Shell/LoginItem.h"
#include "Shell/NotificationCentre.h"
#include "Shell/Scheduler.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel::DeveloperText {

// None: not read yet.
std::string permission(const std::optional<NotificationPermission>& permission);
std::string loginItem(LoginItem::Status status);

struct SchedulerState {
    std::int64_t fires = 0;
    std::optional<Timestamp> lastFire;
    std::optional<Scheduler::Trigger> lastTrigger;
    std::optional<double> interval;  // seconds; none while the scheduler is off
};

// "Scheduler fired 1 times, last 10:15:02 AM, (start), every 900 s", the
// parts without a value left out; the time of day in the locale's medium style.
std::string schedulerLine(const SchedulerState& state, const icu::Locale& locale, const TimeZone& zone);
// The button's title: the test starts while the scheduler is off.
std::string schedulerButton(const std::optional<double>& interval);

// None: not read yet, or no configuration.
std::string legacyLine(const std::optional<LegacyAgentStatus>& status);

}  // namespace ruvel::DeveloperText
