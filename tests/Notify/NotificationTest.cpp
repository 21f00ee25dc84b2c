/*
 * Checks the texts, identifiers, buttons and responses of notifications as plain values, without
 * showing one. A NotificationKind supplies the identifier, title, body and category, and the
 * category decides the buttons. Two more steps are covered: afterRecording decides whether the end
 * of a recording is announced at all, and NotificationResponse::from turns what came back from a
 * click into an action, an opening or a dismissal.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "Base/ScopeExit.h"
#include "Notify/Notification.h"

namespace ruvel {
namespace {

using Kind = NotificationKind;

TEST(NotificationKind, EachKindHasItsIdentifierTitleBodyAndCategory) {
    struct Case {
        Kind kind;
        const char* identifier;
        const char* title;
        const char* body;
        NotificationCategory category;
    };
    // The identifiers show what counts as the same notification. Cleanup identifiers end in the
    // provider, so Anthropic and OpenRouter stay apart, while key and quota trouble of one
    // provider share an identifier. Paused-key is the same for every provider listed here. The
    // video notice has its own identifier but shares the recordingEnded category. Hours are
    // rounded to one decimal: 2.46 gives 2.5 and 0.04 gives 0.0. For RecordingEnded, false as the
    // second value changes "is saved" to "will be saved at the next start".
    const Case cases[] = {
        {{Kind::BalanceLow{2.46}},
         "net.tovan.ruvel.notification.balance-low",
         "ElevenLabs balance is low",
         "ElevenLabs balance is low: about 2.5 hours of transcription left.",
         NotificationCategory::balanceLow},
        {{Kind::BalanceLow{0.04}},
         "net.tovan.ruvel.notification.balance-low",
         "ElevenLabs balance is low",
         "ElevenLabs balance is low: about 0.0 hours of transcription left.",
         NotificationCategory::balanceLow},
        {{Kind::PausedQuota{ModelProvider::elevenlabs, 0}},
         "net.tovan.ruvel.notification.paused-quota",
         "Transcription stopped",
         "Transcription stopped: the ElevenLabs balance is used up. 0 recordings are waiting.",
         NotificationCategory::pausedQuota},
        {{Kind::PausedKey{ModelProvider::openai}},
         "net.tovan.ruvel.notification.paused-key",
         "OpenAI rejected the API key",
         "OpenAI rejected the API key. Open Ruvel to change it.",
         NotificationCategory::pausedKey},
        {{Kind::PausedKey{ModelProvider::elevenlabs}},
         "net.tovan.ruvel.notification.paused-key",
         "ElevenLabs rejected the API key",
         "ElevenLabs rejected the API key. Open Ruvel to change it.",
         NotificationCategory::pausedKey},
        {{Kind::Failed{1}},
         "net.tovan.ruvel.notification.failed",
         "Transcription failed",
         "Transcription failed for 1 recordings.",
         NotificationCategory::failed},
        {{Kind::CleanupStopped{ModelProvider::anthropic, Pause::key}},
         "net.tovan.ruvel.notification.cleanup-stopped.anthropic",
         "Cleanup stopped",
         "Cleanup stopped: Anthropic rejected the API key. Open Ruvel to change it.",
         NotificationCategory::cleanupStopped},
        {{Kind::CleanupStopped{ModelProvider::anthropic, Pause::quota}},
         "net.tovan.ruvel.notification.cleanup-stopped.anthropic",
         "Cleanup stopped",
         "Cleanup stopped: the Anthropic balance is used up. Open Ruvel to retry.",
         NotificationCategory::cleanupStopped},
        {{Kind::CleanupStopped{ModelProvider::openrouter, Pause::quota}},
         "net.tovan.ruvel.notification.cleanup-stopped.openrouter",
         "Cleanup stopped",
         "Cleanup stopped: the OpenRouter balance is used up. Open Ruvel to retry.",
         NotificationCategory::cleanupStopped},
        {{Kind::RecordingEnded{RecordingEnd::sleep}},
         "net.tovan.ruvel.notification.recording-ended",
         "Recording stopped",
         "The computer went to sleep, so the recording was stopped. What was recorded is saved.",
         NotificationCategory::recordingEnded},
        {{Kind::RecordingEnded{RecordingEnd::deviceLost}},
         "net.tovan.ruvel.notification.recording-ended",
         "Recording stopped",
         "The microphone or the sound of the computer could not be recorded any more, so the recording was "
         "stopped. What was recorded is saved.",
         NotificationCategory::recordingEnded},
        {{Kind::RecordingEnded{RecordingEnd::sleep, false}},
         "net.tovan.ruvel.notification.recording-ended",
         "Recording stopped",
         "The computer went to sleep, so the recording was stopped. What was recorded is kept and will be saved at "
         "the next start.",
         NotificationCategory::recordingEnded},
        {{Kind::VideoEnded{VideoEnd::lowDiskSpace}},
         "net.tovan.ruvel.notification.recording-ended.video",
         "Video ended",
         "Less than 1 GB of disk space is left. The audio is still being recorded.",
         NotificationCategory::recordingEnded},
        {{Kind::SessionExpired{}},
         "net.tovan.ruvel.notification.session-expired",
         "Plaud session expired",
         "Plaud session expired. Log in to keep syncing.",
         NotificationCategory::sessionExpired},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.identifier);
        EXPECT_EQ(row.kind.identifier(), row.identifier);
        EXPECT_EQ(row.kind.title(), row.title);
        EXPECT_EQ(row.kind.body(), row.body);
        EXPECT_EQ(row.kind.category(), row.category);
        // A kind has no buttons of its own: they must equal those of its category.
        EXPECT_EQ(row.kind.actions(), actions(row.category));
    }
}

TEST(NotificationKind, HoursUseAFullStopUnderAnyLocale) {
    // With a null pointer setlocale changes nothing and only reports the current locale.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied into a string, because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // The locale belongs to the whole process, so it must be put back for the tests that follow.
    // The lambda refers to saved, which is declared earlier and so is still alive when the scope
    // ends.
    const ScopeExit restore([&] { std::setlocale(LC_ALL, saved.c_str()); });
    // German writes decimals with a comma, which would show up in the body if the formatting
    // followed the locale. C.UTF-8 is the fallback where the German locale is not installed.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    // Rounded to one decimal with a full stop and without a thousands separator: 1234.56 gives
    // 1234.6.
    EXPECT_EQ(Kind{Kind::BalanceLow{1234.56}}.body(),
              "ElevenLabs balance is low: about 1234.6 hours of transcription left.");
}

TEST(NotificationCategory, SevenCategoriesWithTheirButtons) {
    using A = NotificationAction;
    // The rows are in table order, because the loop below compares by position. Adding a category
    // means adding its row at the same place.
    const std::vector<std::pair<std::string_view, std::vector<A>>> expected = {
        {"session-expired", {A::logIn}},
        {"balance-low", {}},
        {"paused-quota", {A::retry, A::later}},
        {"paused-key", {A::openApp}},
        {"failed", {A::retry, A::later}},
        {"cleanup-stopped", {A::openApp}},
        {"recording-ended", {}},
    };
    const auto all = notificationCategoryTable.allCases();
    // Must stop the test on a mismatch, since the loop uses the indexes of all to read expected.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(name(all[i]), expected[i].first);
        // The raw value is a fixed prefix followed by the name, so renaming a category also
        // changes the text that fromRaw accepts.
        EXPECT_EQ(notificationCategoryTable.toRaw(all[i]),
                  "net.tovan.ruvel.category." + std::string(expected[i].first));
        EXPECT_EQ(actions(all[i]), expected[i].second);
    }
    EXPECT_EQ(notificationCategoryTable.fromRaw("net.tovan.ruvel.category.Failed"), std::nullopt);
}

TEST(NotificationAction, RawValuesTitlesAndFront) {
    using A = NotificationAction;
    EXPECT_EQ(notificationActionTable.allCases(), (std::array{A::logIn, A::retry, A::later, A::openApp}));
    EXPECT_EQ(title(A::openApp), "Open Ruvel");
    EXPECT_EQ(title(A::logIn), "Log in");
    EXPECT_TRUE(opensApp(A::logIn));
    EXPECT_TRUE(opensApp(A::openApp));
    // Retry and later do not open the app, while logIn and openApp do.
    EXPECT_FALSE(opensApp(A::retry));
    EXPECT_FALSE(opensApp(A::later));
    EXPECT_EQ(notificationActionTable.fromRaw("net.tovan.ruvel.action.retry"), A::retry);
    EXPECT_EQ(notificationActionTable.fromRaw("net.tovan.ruvel.action.Retry"), std::nullopt);
}

// A recording whose store failed is kept for the next launch, so it is
// announced, as kept rather than saved.
TEST(NotificationKind, AfterRecordingOnlyForKeptRecordingsThatEndedByThemselves) {
    const auto stored = RecordingFinish::stored(LocalRecording{});
    const auto discarded = RecordingFinish::discarded();
    // Stop and quit give no notification, whether the recording was stored or, for stop, no finish
    // is known.
    EXPECT_EQ(Kind::afterRecording(RecordingEnd::stop, stored), std::nullopt);
    EXPECT_EQ(Kind::afterRecording(RecordingEnd::quit, stored), std::nullopt);
    EXPECT_EQ(Kind::afterRecording(RecordingEnd::stop, std::nullopt), std::nullopt);
    // A discarded recording leaves nothing to announce, even when a full disk ended it.
    EXPECT_EQ(Kind::afterRecording(RecordingEnd::diskFull, discarded), std::nullopt);
    // No finish at all differs from a discarded one: the recording is announced, with false to say
    // that it is not saved yet.
    EXPECT_EQ(Kind::afterRecording(RecordingEnd::diskFull, std::nullopt),
              (Kind{Kind::RecordingEnded{RecordingEnd::diskFull, false}}));
    const auto slept = Kind::afterRecording(RecordingEnd::sleep, stored);
    ASSERT_TRUE(slept);
    EXPECT_EQ(*slept, (Kind{Kind::RecordingEnded{RecordingEnd::sleep}}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(slept->body().rfind("The computer went to sleep", 0), 0u);
}

TEST(NotificationResponse, ButtonsFirstThenTheDefaultClick) {
    using R = NotificationResponse;
    // The two texts are equal here, which without a button would mean Opened. The known action is
    // looked up first, so the result is retry.
    EXPECT_EQ(R::from("net.tovan.ruvel.action.retry", "net.tovan.ruvel.action.retry"), R{NotificationAction::retry});
    EXPECT_EQ(R::from("default", "default"), R{R::Opened{}});
    EXPECT_EQ(R::from("", "default"), R{R::Dismissed{}});
    EXPECT_EQ(R::from("", ""), R{R::Opened{}});
    // A text that is no known button and does not match the second argument counts as dismissed,
    // so an unknown action does not open anything.
    EXPECT_EQ(R::from("something.else", "default"), R{R::Dismissed{}});
}

}  // namespace
}  // namespace ruvel
