/*
 * Feeds RefineNotices::events a processing state and a pass report that agree on only some pauses,
 * and checks which notifications come out. The call also records the told providers in the state,
 * so each later call depends on the ones before it.
 */
#include <gtest/gtest.h>

#include "Refine/RefineNotices.h"

namespace ruvel {
namespace {

using Notices = std::vector<NotificationKind>;

TEST(RefineNotices, EachPauseSeenAlikeInReportAndStateIsToldOnce) {
    ProcessingState state;
    state.pause(ModelProvider::openai, Pause::quota);
    state.pause(ModelProvider::anthropic, Pause::key);
    state.pause(ModelProvider::local, Pause::quota);
    RefinePassReport report;
    // local's pause differs between the two; openrouter is paused only in the report.
    report.paused = {{ModelProvider::openai, Pause::quota},
                     {ModelProvider::anthropic, Pause::key},
                     {ModelProvider::local, Pause::key},
                     {ModelProvider::openrouter, Pause::key}};

    // The result follows provider order, not the order of the pause calls.
    EXPECT_EQ(RefineNotices::events(state, report),
              (Notices{{NotificationKind::CleanupStopped{ModelProvider::anthropic, Pause::key}},
                       {NotificationKind::CleanupStopped{ModelProvider::openai, Pause::quota}}}));
    EXPECT_EQ(state.pauseNotified, (std::vector<ModelProvider>{ModelProvider::anthropic, ModelProvider::openai}));
    EXPECT_EQ(RefineNotices::events(state, report), Notices{});

    // A changed pause is told again.
    state.pause(ModelProvider::openai, Pause::key);
    // Both sides are changed, since a pause on which report and state differ gives no event;
    // anthropic, unchanged and already told, stays silent.
    report.paused[ModelProvider::openai] = Pause::key;
    EXPECT_EQ(RefineNotices::events(state, report),
              (Notices{{NotificationKind::CleanupStopped{ModelProvider::openai, Pause::key}}}));
}

}  // namespace
}  // namespace ruvel
