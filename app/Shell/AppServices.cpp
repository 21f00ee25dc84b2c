#include "Shell/AppServices.h"

#include <utility>

#include "Base/Overloaded.h"

namespace ruvel {

AppServices::AppServices(const std::optional<Config>& config, Environment environment, ServiceSeams seams,
                         Workers& workers)
    : loginItemStatus(seams.loginItem->status()),
      environment_(std::move(environment)),
      notifications_(std::move(seams.notifications)),
      player_(std::move(seams.player)),
      loginItem_(std::move(seams.loginItem)),
      workers_(workers) {
    if (config) legacy_ = LegacyService{LegacyAgent(config->paths.userUnits), std::move(seams.processRunner)};
    notifications_->activate();
    // The centre belongs to the services, so it never calls back once they are gone.
    notifications_->onResponse = [this](const NotificationResponse& response) {
        lastAction.set(responseText(response));
        onNotificationResponse(response);
    };
}

bool AppServices::developerModeByEnvironment() const {
    const auto debug = environment_.find(EnvironmentKey::debug);
    return debug != environment_.end() && debug->second == "1";
}

Task<void> AppServices::requestNotificationsIfUndetermined() {
    if (environment_.contains(EnvironmentKey::home) && !developerModeByEnvironment()) co_return;
    const NotificationPermission current = co_await notifications_->permission();
    if (current != NotificationPermission::notDetermined) co_return;
    notificationPermission.set(co_await notifications_->requestAuthorization());
}

Task<void> AppServices::refreshNotificationPermission() {
    notificationPermission.set(co_await notifications_->permission());
}

Task<void> AppServices::refreshLegacyStatus() {
    if (!legacy_) {
        legacyStatus.set(std::nullopt);
        co_return;
    }
    const LegacyService legacy = *legacy_;
    legacyStatus.set(
        co_await workers_.call([&legacy](std::stop_token stop) { return legacy.agent.status(*legacy.runner, stop); }));
}

void AppServices::refreshLoginItemStatus() { loginItemStatus.set(loginItem_->status()); }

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
