/*
 * Turns the configuration, the stored tokens, system states and live probes into an ordered list
 * of pass-or-fail lines. `run` is the entry point: it appends one group after another, and the
 * order of its statements is the order of the result. The token file is loaded once, before the
 * session and Plaud lines, because both depend on the session state derived from it. The helpers
 * share no mutable state, so each can also be called alone with the values it needs.
 */
#include "Status/Diagnostics.h"

#include <string>
#include <variant>

#include "Base/Error.h"
#include "Plaud/TokenStore.h"
#include "Record/RecordingText.h"

namespace ruvel::Diagnostics {

namespace {

using Kind = DiagnosticCheck::Kind;

// Closer than this to the refresh token's expiry, the session check warns.
constexpr Duration sessionWarning = Duration::seconds(172'800);

DiagnosticCheck settingsCheck(const Config& config) {
    // `validate` reports a bad setting by throwing, so returning normally is the pass. A missing
    // settings file passes as well, as long as the values held in `config` are valid; it changes
    // nothing but the wording.
    try {
        config.settings.validate(config.paths.userHome);
    } catch (const Error&) {
        return {Kind::settings, false, "The settings are invalid", {}};
    }
    return {Kind::settings,
            true,
            config.settingsFileFound ? "The settings are valid" : "Default settings (no settings file yet)",
            {}};
}

DiagnosticCheck portCheck(const DiagnosticsProbes& probes, std::uint16_t port) {
    const std::string number = std::to_string(port);
    if (probes.portFree(port)) return {Kind::callbackPort, true, "Port " + number + " is free for login", {}};
    return {Kind::callbackPort, false, "Port " + number + " is in use; logging in will fail", {}};
}

// There are three answers, not two: an empty optional means that no decision was made yet, and it
// has to be tested before the value is read. It fails just as a refusal does, but with its own
// sentence.
DiagnosticCheck notificationsCheck(std::optional<bool> allowed) {
    if (!allowed) return {Kind::notifications, false, "Notifications have not been allowed yet", {}};
    if (*allowed) return {Kind::notifications, true, "Notifications are allowed", {}};
    return {Kind::notifications, false, "Notifications are turned off for Ruvel", {}};
}

// Only a denial fails. A permission that was not asked for yet passes, and any state other than
// denied and allowed gets the `notDetermined` text. `kind` labels the line while `permission`
// picks the refusal sentence, so the caller has to pass a matching pair.
DiagnosticCheck permissionCheck(Kind kind, CapturePermission permission, PermissionState state,
                                const char* notDetermined, const char* allowed) {
    if (state == PermissionState::denied) return {kind, false, std::string(RecordingText::refused(permission)), {}};
    return {kind, true, state == PermissionState::allowed ? allowed : notDetermined, {}};
}

}  // namespace

std::vector<DiagnosticCheck> run(const Config& config, Timestamp now, std::optional<bool> notificationsAllowed,
                                 LoginItemState loginItem, const CapturePermissions& permissions,
                                 const DiagnosticsProbes& probes, std::uint16_t callbackPort, bool speechEngineBusy) {
    std::vector<DiagnosticCheck> checks{settingsCheck(config)};

    // Both variables stand outside the try block because the two checks after it need them. If
    // loading throws, `tokens` stays empty and the session becomes Unreadable, so the session line
    // fails and Plaud is not asked.
    std::optional<TokenSet> tokens;
    SessionState session;
    try {
        tokens = TokenStore(config.paths.tokens()).load();
        session = SessionState::of(tokens, now);
    } catch (const Error&) {
        session = {SessionState::Unreadable{}};
    }
    checks.push_back(sessionCheck(session, now));
    checks.push_back(plaudCheck(session, tokens, probes));

    // `writable` makes the folder when it is missing, so an archive that does not exist yet can
    // still pass. The location is judged separately below: a folder can pass one test and fail the
    // other.
    if (writable(config.paths.archive)) {
        checks.push_back({Kind::archiveWritable, true, "The archive folder is writable", {}});
    } else {
        checks.push_back({Kind::archiveWritable, false, "The archive folder is not writable", {}});
    }
    if (config.archiveProtectedLocation()) {
        checks.push_back({Kind::archiveLocation,
                          false,
                          "The archive folder is in a protected location; choose another folder in Settings",
                          {}});
    } else {
        checks.push_back({Kind::archiveLocation, true, "The archive folder is outside protected folders", {}});
    }
    checks.push_back(portCheck(probes, callbackPort));

    // `auto&` binds to the elements of the returned temporary, which the loop keeps alive until it
    // ends, so the lines can be moved instead of copied.
    for (auto& check : transcriptionChecks(config, probes, speechEngineBusy)) checks.push_back(std::move(check));
    for (auto& check : modelChecks(config, probes)) checks.push_back(std::move(check));
    for (auto& check : permissionChecks(permissions)) checks.push_back(std::move(check));
    checks.push_back(notificationsCheck(notificationsAllowed));
    checks.push_back(loginItemCheck(loginItem, config.settings.startAtLogin));
    return checks;
}

DiagnosticCheck sessionCheck(const SessionState& session, Timestamp now) {
    if (session.isLoggedIn()) {
        // The expiry is dereferenced without a test, which relies on a logged-in session having
        // one. The comparison is strict: with 172,799 seconds left the warning appears, with
        // exactly 172,800 it does not. The line passes in both cases.
        if (*session.refreshExpiresAt() - now < sessionWarning) {
            return {Kind::session, true, "The session expires within 2 days unless a sync refreshes it", {}};
        }
        return {Kind::session, true, "The Plaud session is valid", {}};
    }
    if (std::holds_alternative<SessionState::Expired>(session.value)) {
        return {Kind::session, false, "Plaud session expired; log in again", {}};
    }
    if (std::holds_alternative<SessionState::Unreadable>(session.value)) {
        return {Kind::session, false, "The token file cannot be read; log in again", {}};
    }
    // Whatever is neither logged in, expired nor unreadable ends here.
    return {Kind::session, false, "Not logged in to Plaud", {}};
}

DiagnosticCheck plaudCheck(const SessionState& session, const std::optional<TokenSet>& tokens,
                           const DiagnosticsProbes& probes) {
    // An expired access token is settled before any request is made. It passes, because the next
    // sync can renew it without a new login.
    if (std::holds_alternative<SessionState::AccessExpired>(session.value)) {
        return {Kind::plaudReachable, true, "Not checked: the access token expired; the next sync refreshes it", {}};
    }
    // State and token set are tested together: the probe call below dereferences `tokens`, and any
    // state other than Valid, Unreadable and Expired included, ends here without a request.
    if (!std::holds_alternative<SessionState::Valid>(session.value) || !tokens) {
        return {Kind::plaudReachable, false, "Not checked: not logged in", {}};
    }
    switch (probes.plaud(*tokens)) {
    case PlaudProbeResult::reachable: return {Kind::plaudReachable, true, "Plaud is reachable", {}};
    case PlaudProbeResult::notAuthenticated:
        return {Kind::plaudReachable, false, "Plaud refused the access token; the next sync refreshes it", {}};
    case PlaudProbeResult::failed: break;
    }
    // Reached from `failed`, and also by a value outside the enumeration, so each path returns a
    // line.
    return {Kind::plaudReachable, false, "Plaud could not be reached", {}};
}

std::vector<DiagnosticCheck> permissionChecks(const CapturePermissions& permissions) {
    return {
        permissionCheck(Kind::microphone, CapturePermission::microphone, permissions.microphone,
                        "The microphone has not been asked for yet; the first recording asks",
                        "The microphone may be recorded"),
        // Unknown until a capture of the computer's sound was tried: read as not asked yet.
        permissionCheck(Kind::systemAudio, CapturePermission::systemAudio,
                        permissions.systemAudio.value_or(PermissionState::notDetermined),
                        "Recording the sound of the computer is checked when a recording starts",
                        "The sound of the computer may be recorded"),
        permissionCheck(Kind::screenRecording, CapturePermission::screen, permissions.screen,
                        "Screen Recording has not been asked for yet; the first recording with a video asks",
                        "The screen may be recorded"),
    };
}

// `wanted` decides only the notRegistered case: the same state is a failure when the setting is on
// and correct when it is off. The other states give the same line whatever the setting says.
DiagnosticCheck loginItemCheck(LoginItemState state, bool wanted) {
    switch (state) {
    case LoginItemState::enabled: return {Kind::loginItem, true, "Ruvel starts at login", {}};
    case LoginItemState::notRegistered:
        if (wanted) return {Kind::loginItem, false, "Start at login is on but not registered", {}};
        return {Kind::loginItem, true, "Start at login is off", {}};
    case LoginItemState::requiresApproval:
        return {Kind::loginItem, false, "Start at login needs approval in system settings, Login Items", {}};
    case LoginItemState::notFound: return {Kind::loginItem, false, "The system cannot find the app for login", {}};
    case LoginItemState::unknown: break;
    }
    return {Kind::loginItem, false, "Login item state unknown", {}};
}

}  // namespace ruvel::Diagnostics
