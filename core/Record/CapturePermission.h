#pragma once
// The three permissions of the system a meeting recording needs, and the
// settings pane where the user grants each. The raw values appear in the
// status facts and in log lines.

#include <array>
#include <string_view>
#include <utility>

#include "Base/EnumTable.h"

namespace ruvel {

enum class CapturePermission { microphone, systemAudio, screen };

inline constexpr EnumTable capturePermissionTable{std::array{
    std::pair{CapturePermission::microphone, std::string_view("microphone")},
    std::pair{CapturePermission::systemAudio, std::string_view("systemAudio")},
    std::pair{CapturePermission::screen, std::string_view("screen")},
}};

// The address of the privacy pane for the permission, kept as data: what
// opening it does on this system is the application's business.
constexpr std::string_view settingsURL(CapturePermission permission) {
    switch (permission) {
    case CapturePermission::microphone:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    case CapturePermission::systemAudio:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";
    case CapturePermission::screen:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    }
    return {};
}

}  // namespace ruvel
