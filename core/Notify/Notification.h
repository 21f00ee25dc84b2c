#pragma once
// The user notifications the core asks the application to post: their
// identifiers, titles, bodies, categories and buttons, and the reading of the
// user's answer. Pure values; nothing here fails or touches the system.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/EnumTable.h"
#include "Models/ModelProvider.h"
#include "Record/RecordingEnd.h"
#include "State/AppState.h"

namespace ruvel {

enum class NotificationAction { logIn, retry, later, openApp };

inline constexpr EnumTable notificationActionTable{std::array{
    std::pair{NotificationAction::logIn, std::string_view("net.tovan.ruvel.action.log-in")},
    std::pair{NotificationAction::retry, std::string_view("net.tovan.ruvel.action.retry")},
    std::pair{NotificationAction::later, std::string_view("net.tovan.ruvel.action.later")},
    std::pair{NotificationAction::openApp, std::string_view("net.tovan.ruvel.action.open")},
}};

// The button title: "Log in", "Retry", "Later", "Open Ruvel".
std::string_view title(NotificationAction action);
// The button brings the application to the front.
bool opensApp(NotificationAction action);

enum class NotificationCategory {
    sessionExpired,
    balanceLow,
    pausedQuota,
    pausedKey,
    failed,
    cleanupStopped,
    recordingEnded,
};

inline constexpr EnumTable notificationCategoryTable{std::array{
    std::pair{NotificationCategory::sessionExpired, std::string_view("net.tovan.ruvel.category.session-expired")},
    std::pair{NotificationCategory::balanceLow, std::string_view("net.tovan.ruvel.category.balance-low")},
    std::pair{NotificationCategory::pausedQuota, std::string_view("net.tovan.ruvel.category.paused-quota")},
    std::pair{NotificationCategory::pausedKey, std::string_view("net.tovan.ruvel.category.paused-key")},
    std::pair{NotificationCategory::failed, std::string_view("net.tovan.ruvel.category.failed")},
    std::pair{NotificationCategory::cleanupStopped, std::string_view("net.tovan.ruvel.category.cleanup-stopped")},
    std::pair{NotificationCategory::recordingEnded, std::string_view("net.tovan.ruvel.category.recording-ended")},
}};

// The short name the raw value ends with, such as "session-expired".
std::string_view name(NotificationCategory category);
// The buttons, in the order they are shown.
std::vector<NotificationAction> actions(NotificationCategory category);

struct NotificationKind {
    struct BalanceLow {
        double hours;
        bool operator==(const BalanceLow&) const = default;
    };
    struct PausedQuota {
        ModelProvider provider;
        long long waiting;
        bool operator==(const PausedQuota&) const = default;
    };
    struct PausedKey {
        ModelProvider provider;
        bool operator==(const PausedKey&) const = default;
    };
    struct Failed {
        long long count;
        bool operator==(const Failed&) const = default;
    };
    struct CleanupStopped {
        ModelProvider provider;
        Pause pause;
        bool operator==(const CleanupStopped&) const = default;
    };
    struct RecordingEnded {
        RecordingEnd end;
        // False when its store failed: it is kept for the next start's recovery.
        bool stored = true;
        bool operator==(const RecordingEnded&) const = default;
    };
    struct VideoEnded {
        VideoEnd end;
        bool operator==(const VideoEnded&) const = default;
    };
    struct SessionExpired {
        bool operator==(const SessionExpired&) const = default;
    };

    std::variant<BalanceLow, PausedQuota, PausedKey, Failed, CleanupStopped, RecordingEnded, VideoEnded, SessionExpired>
        value;

    std::string identifier() const;
    std::string title() const;
    std::string body() const;
    NotificationCategory category() const;
    std::vector<NotificationAction> actions() const { return ruvel::actions(category()); }

    // The notice for a recording that ended by itself and was not discarded:
    // stored, or (`finish` none) kept unfinished for the next launch's
    // recovery after its store failed, which it then says. None otherwise.
    static std::optional<NotificationKind> afterRecording(RecordingEnd end,
                                                          const std::optional<RecordingFinish>& finish);

    bool operator==(const NotificationKind&) const = default;
};

// The reason told wherever a write found no room and ended the work.
inline constexpr std::string_view diskFullReason = "The disk is full";

// Why a recording ended by itself and that what it recorded, which could not
// be stored, is kept for the next start: the body of its notice and, without
// the full stop, the panel's line, so that both say the same.
std::string keptRecordingText(RecordingEnd end);

// The user's answer to a posted notification.
struct NotificationResponse {
    struct Opened {
        bool operator==(const Opened&) const = default;
    };
    struct Dismissed {
        bool operator==(const Dismissed&) const = default;
    };
    std::variant<NotificationAction, Opened, Dismissed> value;

    // One of the four buttons; else a click on the notice itself when the
    // identifier is the system's default one; else dismissed.
    static NotificationResponse from(std::string_view actionIdentifier, std::string_view defaultIdentifier);

    bool operator==(const NotificationResponse&) const = default;
};

}  // namespace ruvel
