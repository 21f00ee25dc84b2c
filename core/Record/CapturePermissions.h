#pragma once
// What is known of the permissions a meeting recording needs: the microphone,
// the sound of the computer and the screen.

#include <optional>

namespace ruvel {

enum class PermissionState { notDetermined, allowed, denied };

struct CapturePermissions {
    PermissionState microphone = PermissionState::notDetermined;
    std::optional<PermissionState> systemAudio;  // none until a capture of the computer's sound was tried
    PermissionState screen = PermissionState::notDetermined;

    bool operator==(const CapturePermissions&) const = default;
};

}  // namespace ruvel
