/*
 * Checks how CapturePermissions holds the state of the microphone, the system audio and the
 * screen, and how new knowledge changes it. Two sources feed it: read takes the microphone's state
 * and a yes or no for the screen, while tapAttempted and screenStreamAttempted learn from the
 * outcome of a capture attempt. System audio is optional, with nullopt for not yet known, whereas
 * the other two start as notDetermined. The raw names and settings addresses are compared as exact
 * strings.
 */
#include <gtest/gtest.h>

#include "Record/CapturePermissions.h"

namespace ruvel {
namespace {

using P = PermissionState;

TEST(CapturePermission, RawValuesMatchExactly) {
    EXPECT_EQ(capturePermissionTable.fromRaw("systemAudio"), CapturePermission::systemAudio);
    EXPECT_EQ(capturePermissionTable.fromRaw("microphone"), CapturePermission::microphone);
    EXPECT_EQ(capturePermissionTable.fromRaw("screen"), CapturePermission::screen);
    // Lookup is by exact spelling: a change of case or an added space finds nothing instead of a
    // near match.
    EXPECT_EQ(capturePermissionTable.fromRaw("Screen"), std::nullopt);
    EXPECT_EQ(capturePermissionTable.fromRaw("system audio"), std::nullopt);
    EXPECT_EQ(capturePermissionTable.allCases(),
              (std::array{CapturePermission::microphone, CapturePermission::systemAudio, CapturePermission::screen}));
    EXPECT_EQ(permissionStateTable.fromRaw("notDetermined"), P::notDetermined);
    EXPECT_EQ(permissionStateTable.fromRaw("Denied"), std::nullopt);
}

TEST(CapturePermission, SettingsPanes) {
    EXPECT_EQ(settingsURL(CapturePermission::microphone),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    EXPECT_EQ(settingsURL(CapturePermission::systemAudio),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture");
    EXPECT_EQ(settingsURL(CapturePermission::screen),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
}

TEST(CapturePermissions, StartsUnknownAndReportsEachState) {
    const CapturePermissions fresh;
    // The fields stand in the order microphone, system audio, screen, which the aggregate
    // initializers in these tests rely on.
    EXPECT_EQ(fresh, (CapturePermissions{P::notDetermined, std::nullopt, P::notDetermined}));
    const CapturePermissions some{P::allowed, P::denied, P::notDetermined};
    EXPECT_EQ(some.state(CapturePermission::microphone), P::allowed);
    EXPECT_EQ(some.state(CapturePermission::systemAudio), P::denied);
    EXPECT_EQ(some.state(CapturePermission::screen), P::notDetermined);
    EXPECT_EQ(fresh.state(CapturePermission::systemAudio), std::nullopt);
}

TEST(CapturePermissions, OnlyADeniedMicrophoneRefusesTheStart) {
    EXPECT_TRUE((CapturePermissions{P::denied, P::allowed, P::allowed}).refusesStart());
    // Denied system audio and screen don't block the start, nor does a microphone that has not
    // been decided yet.
    EXPECT_FALSE((CapturePermissions{P::notDetermined, P::denied, P::denied}).refusesStart());
    EXPECT_FALSE((CapturePermissions{P::allowed, std::nullopt, P::denied}).refusesStart());
}

TEST(CapturePermissions, ReadKeepsAScreenRefusalLearntFromAStream) {
    // A false for the screen can't tell a refusal from a question not yet asked. It therefore
    // keeps an earlier denied but turns allowed into notDetermined, while true gives allowed
    // whatever stood before.
    const struct {
        P screenBefore;
        bool screenAllowed;
        P screenAfter;
    } cases[] = {
        {P::denied, false, P::denied},         {P::denied, true, P::allowed},
        {P::allowed, false, P::notDetermined}, {P::notDetermined, false, P::notDetermined},
        {P::notDetermined, true, P::allowed},
    };
    for (const auto& c : cases) {
        // System audio starts as denied and must stay so, since read has no say in it; the
        // microphone takes the state passed in.
        CapturePermissions permissions{P::notDetermined, P::denied, c.screenBefore};
        permissions.read(P::allowed, c.screenAllowed);
        EXPECT_EQ(permissions, (CapturePermissions{P::allowed, P::denied, c.screenAfter}))
            << permissionStateTable.toRaw(c.screenBefore) << " " << c.screenAllowed;
    }
}

TEST(CapturePermissions, AttemptsSetAllowedOrDeniedAndAFailureChangesNothing) {
    // A failed attempt proves nothing about the permission, so the state before it stands. Made
    // and refused override even an opposite earlier state.
    const struct {
        std::optional<P> before;
        CaptureAttempt attempt;
        std::optional<P> after;
    } cases[] = {
        {std::nullopt, CaptureAttempt::made, P::allowed},     {std::nullopt, CaptureAttempt::refused, P::denied},
        {std::nullopt, CaptureAttempt::failed, std::nullopt}, {P::denied, CaptureAttempt::failed, P::denied},
        {P::denied, CaptureAttempt::made, P::allowed},        {P::allowed, CaptureAttempt::refused, P::denied},
    };
    for (const auto& c : cases) {
        CapturePermissions tap{P::allowed, c.before, P::notDetermined};
        tap.tapAttempted(c.attempt);
        EXPECT_EQ(tap, (CapturePermissions{P::allowed, c.after, P::notDetermined}));

        // The same rows serve the screen, which has no unknown state: nullopt becomes
        // notDetermined both before and after. The unknown row with a failed attempt thus expects
        // notDetermined to stay.
        CapturePermissions stream{P::allowed, std::nullopt, c.before.value_or(P::notDetermined)};
        stream.screenStreamAttempted(c.attempt);
        EXPECT_EQ(stream, (CapturePermissions{P::allowed, std::nullopt, c.after.value_or(P::notDetermined)}));
    }
}

}  // namespace
}  // namespace ruvel
