#include <gtest/gtest.h>

#include <cmath>

#include "Transcribe/TranscribeNotices.h"

namespace ruvel {
namespace {

using Notices = std::vector<NotificationKind>;

TranscriptionState withBalance(double hours, bool warned) {
    TranscriptionState state;
    state.balance = BalanceSnapshot{hours, Timestamp(1'700'000'000, 0), std::nullopt};
    state.lowCreditWarned = warned;
    return state;
}

TranscribePassReport from(std::optional<ModelProvider> provider, std::vector<std::string> failedIDs = {},
                          std::int64_t waiting = 0) {
    TranscribePassReport report;
    report.provider = provider;
    report.failedIDs = std::move(failedIDs);
    report.waiting = waiting;
    return report;
}

TEST(TranscribeNotices, LowBalanceIsToldOncePerDrop) {
    struct Case {
        const char* name;
        TranscriptionState state;
        std::optional<ModelProvider> provider;
        Notices notices;
        bool warnedAfter;
    };
    const std::vector<Case> cases{
        {"below the threshold", withBalance(1.5, false), ModelProvider::elevenlabs,
         {{NotificationKind::BalanceLow{1.5}}}, true},
        {"already told", withBalance(1.5, true), ModelProvider::elevenlabs, {}, true},
        {"at the threshold clears", withBalance(2.0, true), ModelProvider::elevenlabs, {}, false},
        {"not a number clears", withBalance(std::nan(""), true), ModelProvider::elevenlabs, {}, false},
        {"another provider keeps the flag", withBalance(1.0, true), ModelProvider::openai, {}, true},
        {"on-device engine", withBalance(1.0, false), std::nullopt, {}, false},
    };
    for (auto c : cases) {
        EXPECT_EQ(TranscribeNotices::events(c.state, from(c.provider), 2.0), c.notices) << c.name;
        EXPECT_EQ(c.state.lowCreditWarned, c.warnedAfter) << c.name;
    }
}

TEST(TranscribeNotices, PausesAreToldOnceAndNeedAProvider) {
    TranscriptionState state;
    state.paused = Pause::quota;
    EXPECT_EQ(TranscribeNotices::events(state, from(std::nullopt), 2.0), Notices{});
    EXPECT_FALSE(state.pauseAlertShown);
    EXPECT_EQ(TranscribeNotices::events(state, from(ModelProvider::elevenlabs, {}, 4), 2.0),
              (Notices{{NotificationKind::PausedQuota{ModelProvider::elevenlabs, 4}}}));
    EXPECT_TRUE(state.pauseAlertShown);
    EXPECT_EQ(TranscribeNotices::events(state, from(ModelProvider::elevenlabs), 2.0), Notices{});

    state.pause(Pause::key, Timestamp(1'700'000'000, 0));
    EXPECT_EQ(TranscribeNotices::events(state, from(ModelProvider::openrouter), 2.0),
              (Notices{{NotificationKind::PausedKey{ModelProvider::openrouter}}}));
}

TEST(TranscribeNotices, FailuresFollowTheReportAndComeLast) {
    TranscriptionState state = withBalance(1.0, false);
    state.paused = Pause::key;
    state.failuresAlerted = {"a", "b"};
    Notices notices = TranscribeNotices::events(state, from(ModelProvider::elevenlabs, {"b", "c", "c"}), 2.0);
    EXPECT_EQ(notices, (Notices{{NotificationKind::BalanceLow{1.0}},
                                {NotificationKind::PausedKey{ModelProvider::elevenlabs}},
                                {NotificationKind::Failed{1}}}));
    EXPECT_EQ(state.failuresAlerted, (std::vector<std::string>{"b", "c"}));

    EXPECT_EQ(TranscribeNotices::events(state, from(std::nullopt), 2.0), Notices{});
    EXPECT_TRUE(state.failuresAlerted.empty());
}

}  // namespace
}  // namespace ruvel
