#pragma once
// What the coordinator needs of the status and diagnostics subsystem: the
// status picture and the diagnostic checks, behind one interface the
// application hands in, and the facts only the application knows, which the
// coordinator passes through unchanged. Neither call fails.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Config/Config.h"
#include "Config/ConfigDefaults.h"
#include "HTTP/Transport.h"
#include "Models/ModelProvider.h"
#include "Record/CapturePermissions.h"
#include "Scribe/Balance.h"
#include "Scribe/ScribeAnswers.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"
#include "Time/WallClock.h"

namespace ruvel {

enum class LoginItemState { enabled, notRegistered, requiresApproval, notFound, unknown };

// An ElevenLabs balance read from the service in this run.
struct LiveBalance {
    Balance balance;
    Timestamp checkedAt;
    std::optional<std::uint64_t> creditsUsed;
    std::optional<std::uint64_t> creditsLimit;

    static LiveBalance of(Balance balance, const Subscription& subscription, Timestamp checkedAt) {
        return {std::move(balance), checkedAt, subscription.characterCount, subscription.characterLimit};
    }

    bool operator==(const LiveBalance&) const = default;
};

struct AppFacts {
    std::optional<bool> notificationsAllowed;
    bool legacyAgentPresent = false;
    LoginItemState loginItem = LoginItemState::unknown;
    std::optional<LiveBalance> liveBalance;
    CapturePermissions capturePermissions;

    bool operator==(const AppFacts&) const = default;
};

struct DiagnosticCheck {
    std::string kind;
    bool ok = false;
    std::string message;
    std::optional<ModelProvider> provider;

    bool operator==(const DiagnosticCheck&) const = default;
};

// The status picture. The status subsystem fills it from the files, the
// archive scan, the settings and the facts; the coordinator then fills the
// two things only it learns while jobs run.
struct Snapshot {
    Timestamp takenAt;
    // Local model servers last found not running, with "host:port" of their endpoint.
    std::map<ModelProvider, std::string> modelServersNotRunning;
    bool speechModelLoadFailed = false;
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
    virtual Snapshot snapshot(const Config& config, Timestamp now, const AppFacts& facts,
                              const TimeZone& timeZone) const = 0;
    virtual std::vector<DiagnosticCheck> diagnostics(const DiagnosticsRequest& request) const = 0;
};

}  // namespace ruvel
