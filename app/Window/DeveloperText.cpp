/*
 * Turns status values into short English phrases, with no state of its own. A missing optional is
 * itself something to report: it becomes "unknown", drops a part of the line or picks the other
 * button title.
 */
#include "Window/DeveloperText.h"

#include "Theme/PanelFormat.h"

namespace ruvel::DeveloperText {

std::string permission(const std::optional<NotificationPermission>& permission) {
    if (!permission) return "unknown";
    switch (*permission) {
    case NotificationPermission::allowed: return "allowed";
    case NotificationPermission::denied: return "turned off";
    case NotificationPermission::notDetermined: return "not asked yet";
    case NotificationPermission::unavailable: return "unavailable (no notification service)";
    }
    // Reached only by a value outside the enumerators above; without a default label, compilers
    // can still warn when a new one is not handled.
    return "unknown";
}

std::string loginItem(LoginItem::Status status) {
    switch (status) {
    case LoginItem::Status::enabled: return "enabled";
    case LoginItem::Status::notRegistered: return "not registered";
    case LoginItem::Status::requiresApproval: return "needs approval in system settings";
    case LoginItem::Status::notFound: return "not found";
    }
    return "not found";
}

std::string schedulerLine(const SchedulerState& state, const icu::Locale& locale, const TimeZone& zone) {
    // With no fires and nothing else set, the whole line is "Scheduler fired 0 times".
    std::string line = "Scheduler fired " + std::to_string(state.fires) + " times";
    if (state.lastFire) line += ", last " + PanelFormat::timeOfDay(*state.lastFire, locale, zone);
    if (state.lastTrigger) line += ", (" + std::string(schedulerTriggerTable.toRaw(*state.lastTrigger)) + ")";
    if (state.interval) line += ", every " + std::to_string(intervalWholeSeconds(*state.interval)) + " s";
    return line;
}

std::string schedulerButton(const std::optional<double>& interval) {
    // Tests whether an interval is present, not its size: even 0 would give "Stop scheduler".
    return interval ? "Stop scheduler" : "Start 1-minute scheduler test";
}

std::string legacyLine(const std::optional<LegacyAgentStatus>& status) {
    if (!status) return "Old background service: unknown";
    if (!status->isPresent()) return "Old background service: not installed";
    // The parentheses are needed, as + binds tighter than ?: does.
    return std::string("Old background service: unit file ") + (status->unitInstalled ? "present" : "absent") + ", " +
           (status->loaded ? "loaded" : "not loaded");
}

}  // namespace ruvel::DeveloperText
