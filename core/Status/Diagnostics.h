#pragma once
// The diagnostic checks: the settings, the token file, the state file and
// the key files read afresh, the live probes asked one after another, and
// the results as a fixed, ordered list of lines. Nothing here throws and no
// step ends the run early: every unreadable file and every failed probe is a
// failed check with its own sentence, never the error's text. The only file
// written is the archive's writability probe, which is removed again.

#include <cstdint>
#include <optional>
#include <vector>

#include "Config/Config.h"
#include "Plaud/TokenSet.h"
#include "Record/CapturePermissions.h"
#include "Status/AppFacts.h"
#include "Status/DiagnosticCheck.h"
#include "Status/DiagnosticsProbes.h"
#include "Status/SessionState.h"
#include "Time/Timestamp.h"

namespace ruvel::Diagnostics {

// Every group in kind order; inside the model group the key checks come
// first, then the targets speech-to-text, cleanup and summary, with the one
// model-server check before the first target that fetched the local server's
// text list. The on-device engine is not asked to load while a job runs
// (`speechEngineBusy`).
std::vector<DiagnosticCheck> run(const Config& config, Timestamp now, std::optional<bool> notificationsAllowed,
                                 LoginItemState loginItem, const CapturePermissions& permissions,
                                 const DiagnosticsProbes& probes, std::uint16_t callbackPort, bool speechEngineBusy);

// The steps of `run`, each a group of its list.
DiagnosticCheck sessionCheck(const SessionState& session, Timestamp now);
// Asks Plaud only for a valid session with its token set.
DiagnosticCheck plaudCheck(const SessionState& session, const std::optional<TokenSet>& tokens,
                           const DiagnosticsProbes& probes);
std::vector<DiagnosticCheck> transcriptionChecks(const Config& config, const DiagnosticsProbes& probes,
                                                 bool speechEngineBusy);
// The on-device engine's model files and, when they are complete, its load.
std::vector<DiagnosticCheck> speechChecks(const Config& config, const DiagnosticsProbes& probes, bool busy);
std::vector<DiagnosticCheck> modelChecks(const Config& config, const DiagnosticsProbes& probes);
// Microphone, the computer's sound, the screen.
std::vector<DiagnosticCheck> permissionChecks(const CapturePermissions& permissions);
DiagnosticCheck loginItemCheck(LoginItemState state, bool wanted);

}  // namespace ruvel::Diagnostics
