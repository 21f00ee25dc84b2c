/*
 * Turns a NotificationKind, a variant with the facts of one event, into what the system needs to
 * show it, and turns the user's answer back into a value. The category is the hinge: it is derived
 * from the variant's alternative, and both the buttons and the stem of the identifier follow from
 * it. Titles and bodies are built from the alternative itself, with the end reasons worded as
 * sentence openings that the callers complete. Nothing is stored between calls.
 */
#include "Notify/Notification.h"

#include "Base/DecimalText.h"
#include "Base/Overloaded.h"

namespace ruvel {

namespace {

constexpr std::string_view identifierPrefix = "net.tovan.ruvel.notification.";

// The wording has no full stop, because body() and keptRecordingText continue it with ", so the
// recording was stopped".
std::string_view reason(RecordingEnd end) {
    switch (end) {
    case RecordingEnd::stop: return "Stop was clicked";
    case RecordingEnd::quit: return "Ruvel quit";
    case RecordingEnd::sleep: return "The computer went to sleep";
    case RecordingEnd::deviceLost: return "The microphone or the sound of the computer could not be recorded any more";
    case RecordingEnd::diskFull: return diskFullReason;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that
    // compilers can warn when a new end is not handled.
    return "";
}

// Unlike the recording reasons, these stand as a whole sentence: body() adds the full stop and
// says that the audio goes on.
std::string_view reason(VideoEnd end) {
    switch (end) {
    case VideoEnd::sourceGone: return "The recorded window or display is gone";
    case VideoEnd::streamFailed: return "The screen recording stopped";
    case VideoEnd::lowDiskSpace: return "Less than 1 GB of disk space is left";
    case VideoEnd::writerFailed: return "The video could not be written";
    }
    return "";
}

}  // namespace

std::string_view title(NotificationAction action) {
    switch (action) {
    case NotificationAction::logIn: return "Log in";
    case NotificationAction::retry: return "Retry";
    case NotificationAction::later: return "Later";
    case NotificationAction::openApp: return "Open Ruvel";
    }
    return "";
}

// The two buttons that need the user in a window; retry and later leave the application where it
// is.
bool opensApp(NotificationAction action) {
    return action == NotificationAction::logIn || action == NotificationAction::openApp;
}

std::string_view name(NotificationCategory category) {
    constexpr std::string_view prefix = "net.tovan.ruvel.category.";
    // Cuts the common prefix, so the raw value ending in "category.balance-low" gives
    // "balance-low". Every raw value in the table must start with this prefix: substr cuts by
    // length alone and throws if the text is shorter.
    return notificationCategoryTable.toRaw(category).substr(prefix.size());
}

std::vector<NotificationAction> actions(NotificationCategory category) {
    switch (category) {
    case NotificationCategory::sessionExpired: return {NotificationAction::logIn};
    case NotificationCategory::pausedQuota:
    case NotificationCategory::failed: return {NotificationAction::retry, NotificationAction::later};
    case NotificationCategory::pausedKey:
    case NotificationCategory::cleanupStopped: return {NotificationAction::openApp};
    // These only inform, so they carry no buttons.
    case NotificationCategory::balanceLow:
    case NotificationCategory::recordingEnded: return {};
    }
    return {};
}

NotificationCategory NotificationKind::category() const {
    // There is no catch-all, so a new alternative of the variant does not compile until it is
    // given a category here; title() and body() work the same way.
    return std::visit(Overloaded{
                          [](const BalanceLow&) { return NotificationCategory::balanceLow; },
                          [](const PausedQuota&) { return NotificationCategory::pausedQuota; },
                          [](const PausedKey&) { return NotificationCategory::pausedKey; },
                          [](const Failed&) { return NotificationCategory::failed; },
                          [](const CleanupStopped&) { return NotificationCategory::cleanupStopped; },
                          [](const RecordingEnded&) { return NotificationCategory::recordingEnded; },
                          [](const VideoEnded&) { return NotificationCategory::recordingEnded; },
                          [](const SessionExpired&) { return NotificationCategory::sessionExpired; },
                      },
                      value);
}

// Built from the prefix, the category's short name and, for some kinds, a suffix. Counts and hours
// play no part: a Failed with 2 recordings and one with 5 have the same identifier.
std::string NotificationKind::identifier() const {
    std::string text(identifierPrefix);
    text += name(category());
    // Cleanup can stop for several providers, so the provider's raw value is added and each has
    // its own identifier.
    if (const auto* stopped = std::get_if<CleanupStopped>(&value)) {
        text += ".";
        text += rawValue(stopped->provider);
    } else if (std::holds_alternative<VideoEnded>(value)) {
        // Without this suffix the end of the video and the end of the recording would share one
        // identifier, as both have the category recordingEnded.
        text += ".video";
    }
    return text;
}

std::string NotificationKind::title() const {
    return std::visit(
        Overloaded{
            [](const BalanceLow&) { return std::string("ElevenLabs balance is low"); },
            [](const PausedQuota&) { return std::string("Transcription stopped"); },
            [](const PausedKey& kind) { return std::string(displayName(kind.provider)) + " rejected the API key"; },
            [](const Failed&) { return std::string("Transcription failed"); },
            [](const CleanupStopped&) { return std::string("Cleanup stopped"); },
            [](const RecordingEnded&) { return std::string("Recording stopped"); },
            [](const VideoEnded&) { return std::string("Video ended"); },
            [](const SessionExpired&) { return std::string("Plaud session expired"); },
        },
        value);
}

std::string NotificationKind::body() const {
    return std::visit(
        Overloaded{
            [](const BalanceLow& kind) {
                return "ElevenLabs balance is low: about " + oneDecimal(kind.hours) + " hours of transcription left.";
            },
            [](const PausedQuota& kind) {
                return "Transcription stopped: the " + std::string(displayName(kind.provider)) +
                       " balance is used up. " + std::to_string(kind.waiting) + " recordings are waiting.";
            },
            [](const PausedKey& kind) {
                return std::string(displayName(kind.provider)) + " rejected the API key. Open Ruvel to change it.";
            },
            [](const Failed& kind) {
                return "Transcription failed for " + std::to_string(kind.count) + " recordings.";
            },
            [](const CleanupStopped& kind) {
                const std::string provider(displayName(kind.provider));
                // Only a rejected key is told apart; any other pause is worded as a used-up
                // balance.
                if (kind.pause == Pause::key) {
                    return "Cleanup stopped: " + provider + " rejected the API key. Open Ruvel to change it.";
                }
                return "Cleanup stopped: the " + provider + " balance is used up. Open Ruvel to retry.";
            },
            [](const RecordingEnded& kind) {
                // An unstored recording must not be reported as saved. The shared text comes
                // without its full stop, which is added here.
                if (!kind.stored) return keptRecordingText(kind.end) + ".";
                return std::string(reason(kind.end)) + ", so the recording was stopped. What was recorded is saved.";
            },
            [](const VideoEnded& kind) {
                return std::string(reason(kind.end)) + ". The audio is still being recorded.";
            },
            [](const SessionExpired&) { return std::string("Plaud session expired. Log in to keep syncing."); },
        },
        value);
}

std::optional<NotificationKind> NotificationKind::afterRecording(RecordingEnd end,
                                                                const std::optional<RecordingFinish>& finish) {
    // No notice for an end that does not count as happening by itself, nor for a recording that
    // finished without being stored. A missing finish passes this test, because it means the store
    // failed.
    if (!isByItself(end) || (finish && !finish->isStored())) return std::nullopt;
    // A finish that got this far is a stored one, so its mere presence gives `stored`: present
    // gives "is saved", none gives "is kept and will be saved at the next start".
    return NotificationKind{RecordingEnded{end, finish.has_value()}};
}

std::string keptRecordingText(RecordingEnd end) {
    return std::string(reason(end)) +
           ", so the recording was stopped. What was recorded is kept and will be saved at the next start";
}

NotificationResponse NotificationResponse::from(std::string_view actionIdentifier, std::string_view defaultIdentifier) {
    // The buttons are looked up first, then the system's default identifier is compared. An
    // identifier that matches neither, even an unknown one, counts as dismissed rather than as an
    // error.
    if (auto action = notificationActionTable.fromRaw(actionIdentifier)) return {*action};
    if (actionIdentifier == defaultIdentifier) return {Opened{}};
    return {Dismissed{}};
}

}  // namespace ruvel
