/*
 * Checks which notifications TranscribeNotices::events derives from a pass report and the saved
 * state, with 2.0 hours as the low-balance threshold. The function updates the state it is given,
 * and these flags and identifiers keep a later call from telling the same thing again. The tests
 * therefore check both the returned events and the state afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Transcribe/TranscribeNotices.h"

namespace ruvel {
namespace {

using NoticeKind = NotificationKind;

TranscribePassReport reportOf(std::optional<ModelProvider> provider, std::vector<std::string> failedIDs = {},
                              std::int64_t waiting = 0) {
    TranscribePassReport report;
    report.provider = provider;
    report.failedIDs = std::move(failedIDs);
    report.waiting = waiting;
    return report;
}

TranscriptionState withBalance(double hours, bool warned = false) {
    TranscriptionState state;
    state.balance = BalanceSnapshot{hours, Timestamp(1'750'000'000, 0), std::nullopt};
    state.lowCreditWarned = warned;
    return state;
}

TEST(TranscribeNotices, LowBalanceIsToldOncePerDrop) {
    struct Case {
        const char* name;
        TranscriptionState state;
        std::optional<ModelProvider> provider;
        std::vector<NoticeKind> events;
        bool warnedAfter;
    };
    // Low means strictly below the threshold: 1.5 warns, while 2.0 clears the flag so that a later
    // drop can warn again. A NaN or missing balance clears it as well. With another provider the
    // balance is ignored and the flag stays as it was, even at 3.0 hours.
    const Case cases[] = {
        {"drops below", withBalance(1.5), ModelProvider::elevenlabs, {{NoticeKind::BalanceLow{1.5}}}, true},
        {"still below", withBalance(1.5, true), ModelProvider::elevenlabs, {}, true},
        {"reaches the threshold", withBalance(2.0, true), ModelProvider::elevenlabs, {}, false},
        {"not a number", withBalance(std::nan(""), true), ModelProvider::elevenlabs, {}, false},
        {"no balance", TranscriptionState{}, ModelProvider::elevenlabs, {}, false},
        {"another provider", withBalance(1.5), ModelProvider::openai, {}, false},
        {"another provider keeps the flag", withBalance(3.0, true), ModelProvider::openrouter, {}, true},
        {"on-device engine", withBalance(1.5), std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, because events() changes the state and the cases are const.
        TranscriptionState state = c.state;
        EXPECT_EQ(TranscribeNotices::events(state, reportOf(c.provider), 2.0), c.events) << c.name;
        EXPECT_EQ(state.lowCreditWarned, c.warnedAfter) << c.name;
    }
}

TEST(TranscribeNotices, APauseIsToldOnceWithTheProvider) {
    struct Case {
        const char* name;
        std::optional<Pause> paused;
        bool shown;
        std::optional<ModelProvider> provider;
        std::vector<NoticeKind> events;
    };
    // The count of 4 waiting recordings is passed in each case but appears in the quota notice
    // alone. Without a provider there is nobody to name, so no notice is made.
    const Case cases[] = {
        {"key", Pause::key, false, ModelProvider::openrouter, {{NoticeKind::PausedKey{ModelProvider::openrouter}}}},
        {"quota",
         Pause::quota,
         false,
         ModelProvider::elevenlabs,
         {{NoticeKind::PausedQuota{ModelProvider::elevenlabs, 4}}}},
        {"already shown", Pause::quota, true, ModelProvider::elevenlabs, {}},
        {"not paused", std::nullopt, false, ModelProvider::elevenlabs, {}},
        {"on-device engine", Pause::key, false, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        TranscriptionState state;
        state.paused = c.paused;
        state.pauseAlertShown = c.shown;
        EXPECT_EQ(TranscribeNotices::events(state, reportOf(c.provider, {}, 4), 2.0), c.events) << c.name;
        // The flag is set by a notice that was really produced; the on-device case leaves it
        // false, so the pause can still be told later.
        EXPECT_EQ(state.pauseAlertShown, c.shown || !c.events.empty()) << c.name;
    }
}

TEST(TranscribeNotices, NewFailuresAreToldAndForgottenOnceTheyRecover) {
    TranscriptionState state;
    state.failuresAlerted = {"a", "b"};
    // "b" was told before and "c" is listed twice but counts once, giving Failed{1}. "a" no longer
    // fails and is dropped from the list.
    EXPECT_EQ(TranscribeNotices::events(state, reportOf(std::nullopt, {"b", "c", "c"}), 2.0),
              std::vector<NoticeKind>{{NoticeKind::Failed{1}}});
    EXPECT_EQ(state.failuresAlerted, (std::vector<std::string>{"b", "c"}));

    EXPECT_TRUE(TranscribeNotices::events(state, reportOf(ModelProvider::elevenlabs), 2.0).empty());
    // With nothing failing the memory is emptied, so a recording that fails again later is told
    // again.
    EXPECT_TRUE(state.failuresAlerted.empty());
}

TEST(TranscribeNotices, AllThreeComeInOrder) {
    TranscriptionState state = withBalance(0.5);
    state.paused = Pause::quota;
    // The order is fixed as balance, pause, failures. A balance of 0.5 is below 2.0, and both
    // failures are new, hence Failed{2}.
    EXPECT_EQ(TranscribeNotices::events(state, reportOf(ModelProvider::elevenlabs, {"x", "y"}, 3), 2.0),
              (std::vector<NoticeKind>{{NoticeKind::BalanceLow{0.5}},
                                       {NoticeKind::PausedQuota{ModelProvider::elevenlabs, 3}},
                                       {NoticeKind::Failed{2}}}));
}

}  // namespace
}  // namespace ruvel
