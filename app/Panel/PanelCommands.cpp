/*
 * Sorts commands and warning actions into those that close the panel and those that leave it open.
 * Neither switch has a default, so a compiler that warns about unhandled enumerators points out a
 * new one; until placed, it would leave the panel open.
 */
#include "Panel/PanelCommands.h"

namespace ruvel {

bool closesPanel(PanelCommand command) {
    switch (command) {
    case PanelCommand::openMain:
    case PanelCommand::openSettings:
    case PanelCommand::openArchive: return true;
    case PanelCommand::syncNow:
    case PanelCommand::cancelLogin:
    case PanelCommand::quit: break;
    }
    return false;
}

bool closesPanel(WarningAction action) {
    switch (action) {
    // The login opens the browser.
    case WarningAction::logIn:
    case WarningAction::diagnostics:
    case WarningAction::changeKey:
    case WarningAction::addKey:
    case WarningAction::openSettings:
    case WarningAction::downloadSpeechModel:
    case WarningAction::openNotificationSettings:
    case WarningAction::openPrivacySettings: return true;
    // These leave the panel open.
    case WarningAction::syncNow:
    case WarningAction::retry:
    case WarningAction::removeLegacyAgent:
    case WarningAction::none: break;
    }
    return false;
}

}  // namespace ruvel
