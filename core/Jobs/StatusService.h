#pragma once
// What the coordinator needs of the diagnostics: the diagnostic checks,
// behind an interface the application hands in. The call never fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Config/Config.h"
#include "Config/ConfigDefaults.h"
#include "HTTP/Transport.h"
#include "Models/ModelProvider.h"
#include "Record/CapturePermissions.h"
#include "Status/AppFacts.h"
#include "Time/Timestamp.h"
#include "Time/WallClock.h"

namespace ruvel {

struct DiagnosticCheck {
    std::string kind;
    bool ok = false;
    std::string message;
    std::optional<ModelProvider> provider;

    bool operator==(const DiagnosticCheck&) const = default;
};

// Everything one run of the diagnostic checks uses.
struct DiagnosticsRequest {
    Config config;
    Timestamp now;
    std::optional<bool> notificationsAllowed;
    LoginItemState loginItem = LoginItemState::unknown;
    CapturePermissions permissions;
    // The live probes' transports: Plaud, ElevenLabs, the model providers (may be null).
    std::shared_ptr<Transport> api;
    std::shared_ptr<Transport> elevenLabs;
    std::shared_ptr<Transport> models;
    WallClock clock = WallClock::system();
    std::uint16_t callbackPort = Defaults::callbackPort;
    // The on-device engine's load probe is skipped while a job may be using it.
    bool speechEngineBusy = false;
};

class StatusService {
public:
    virtual ~StatusService() = default;
    virtual std::vector<DiagnosticCheck> diagnostics(const DiagnosticsRequest& request) const = 0;
};

}  // namespace ruvel
