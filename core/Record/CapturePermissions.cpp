/*
 * Keeps three permission states current from what callers report. `read` overwrites the microphone
 * outright and merges the screen check with what is already held, while capture attempts go
 * through `learnt`, which yields nothing for a failure and so leaves the field as it was.
 */
#include "Record/CapturePermissions.h"

namespace ruvel {

namespace {

// A failed attempt says nothing about the permission.
std::optional<PermissionState> learnt(CaptureAttempt attempt) {
    switch (attempt) {
    case CaptureAttempt::made: return PermissionState::allowed;
    case CaptureAttempt::refused: return PermissionState::denied;
    case CaptureAttempt::failed: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PermissionState> CapturePermissions::state(CapturePermission permission) const {
    switch (permission) {
    case CapturePermission::microphone: return microphone;
    case CapturePermission::systemAudio: return systemAudio;
    case CapturePermission::screen: return screen;
    }
    return std::nullopt;
}

void CapturePermissions::read(PermissionState microphoneState, bool screenAllowed) {
    microphone = microphoneState;
    if (screenAllowed) {
        screen = PermissionState::allowed;
    } else if (screen != PermissionState::denied) {
        screen = PermissionState::notDetermined;
    }
}

void CapturePermissions::tapAttempted(CaptureAttempt attempt) {
    if (auto state = learnt(attempt)) systemAudio = *state;
}

void CapturePermissions::screenStreamAttempted(CaptureAttempt attempt) {
    if (auto state = learnt(attempt)) screen = *state;
}

}  // namespace ruvel
