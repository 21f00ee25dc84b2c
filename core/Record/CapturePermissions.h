#pragma once
// What is known of the permissions a meeting recording needs: the microphone
// and the screen as read from the system, the sound of the computer as
// learnt from capture attempts. Pure data: it reads nothing itself.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "Base/EnumTable.h"
#include "Record/CapturePermission.h"

namespace ruvel {

enum class PermissionState { notDetermined, allowed, denied };

inline constexpr EnumTable permissionStateTable{std::array{
    std::pair{PermissionState::notDetermined, std::string_view("notDetermined")},
    std::pair{PermissionState::allowed, std::string_view("allowed")},
    std::pair{PermissionState::denied, std::string_view("denied")},
}};

// The outcome of setting up a capture: set up, refused by the system, or
// failed for another reason.
enum class CaptureAttempt { made, refused, failed };

struct CapturePermissions {
    PermissionState microphone = PermissionState::notDetermined;
    std::optional<PermissionState> systemAudio;  // none until a capture of the computer's sound was made or refused
    PermissionState screen = PermissionState::notDetermined;

    std::optional<PermissionState> state(CapturePermission permission) const;
    // A start is refused exactly when the microphone is denied, whatever the rest says.
    bool refusesStart() const { return microphone == PermissionState::denied; }

    // The system's answers: the microphone's state and whether the check that
    // never prompts allows the screen. A screen refusal learnt from a stream
    // survives a check that merely does not allow it.
    void read(PermissionState microphoneState, bool screenAllowed);
    void tapAttempted(CaptureAttempt attempt);
    void screenStreamAttempted(CaptureAttempt attempt);

    bool operator==(const CapturePermissions&) const = default;
};

}  // namespace ruvel
