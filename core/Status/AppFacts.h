#pragma once
// The facts about this computer that only the application can read; the
// status snapshot carries them unchanged.

#include <optional>

#include "Record/CapturePermissions.h"
#include "Status/LiveBalance.h"

namespace ruvel {

// The application's login item; `unknown` when no state is known.
enum class LoginItemState { enabled, notRegistered, requiresApproval, notFound, unknown };

struct AppFacts {
    // None when the user was not asked yet.
    std::optional<bool> notificationsAllowed;
    bool legacyAgentPresent = false;
    LoginItemState loginItem = LoginItemState::unknown;
    // The ElevenLabs balance the application read in this run, if any.
    std::optional<LiveBalance> liveBalance;
    CapturePermissions capturePermissions;

    bool operator==(const AppFacts&) const = default;
};

}  // namespace ruvel
