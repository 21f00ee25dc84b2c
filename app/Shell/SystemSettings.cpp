/*
 * Maps a capture permission to a settings page; both audio permissions share the sound page, and
 * the screen has none.
 */
#include "Shell/SystemSettings.h"

namespace ruvel {

std::optional<SettingsPage> settingsPage(CapturePermission permission) {
    switch (permission) {
    case CapturePermission::microphone:
    case CapturePermission::systemAudio: return SettingsPage::sound;
    case CapturePermission::screen: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ruvel
