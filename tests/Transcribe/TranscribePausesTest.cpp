/*
 * Covers how a hosted pass stops for a rejected key or a used up balance, and what lets it start
 * again. Tests store a pause in state.json, run a pass and check both the report and the state
 * stored afterwards. A quota pause can end through a sufficient balance, a successful probe upload
 * or a requested retry, while a key pause holds through a retry. The last test checks when the
 * pass reads the balance at its end.
 */
#include <gtest/gtest.h>

#include "Support/LogCapture.h"
#include "TranscribePassFixture.h"

namespace ruvel {
namespace {

using test::FakeElevenLabs;
using Route = FakeElevenLabs::Route;

class TranscribePausesTest : public test::TranscribePassFixture {
protected:
    // Stores a pause that began a day ago and whose alert has been shown, so a test can tell a
    // pause that was kept from a new one.
    void pausedFor(Pause reason, std::optional<Duration> probeAgo = std::nullopt) {
        TranscriptionState state;
        state.pause(reason, now - Duration::seconds(86'400));
        // Set after pause() so that the test's value stands whatever that call stores. Leaving it
        // out means no probe has been made, which makes one due.
        state.lastProbeAt = probeAgo ? std::optional(now - *probeAgo) : std::nullopt;
        state.pauseAlertShown = true;
        saveState(state);
    }
    // Credits left for `hours` of speech at the default rate.
    void balanceOf(double hours) {
        // Adding 0.5 rounds to the nearest credit, where the cast alone would cut off the
        // fraction.
        const auto remaining = std::uint64_t(hours * 60 * Balance::defaultCreditsPerMinute + 0.5);
        // The reply states used credits out of 1'000'000, so the hours must not need more than
        // that or the unsigned subtraction would wrap.
        elevenLabs.enqueue(
            Route::subscription,
            test::ScriptedReply::answer(200, FakeElevenLabs::subscriptionAnswer(1'000'000 - remaining, 1'000'000)));
    }
    std::size_t balanceReads() const { return elevenLabs.requests(Route::subscription).size(); }
};

TEST_F(TranscribePausesTest, AQuotaPauseLiftsWhenTheBalanceCoversTheShortestRecording) {
    test::LogCapture log;
    // Three hours since the last probe is too recent for another, so only the balance can lift
    // this pause.
    pausedFor(Pause::quota, Duration::seconds(3 * 3600));
    add("long", 0, 150 * 60'000);
    add("short", 1, 90 * 60'000);
    // Two hours cover the recording of 1.5 hours but not the one of 2.5 hours. The shortest
    // decides, and once the pause is lifted both are tried in order of start time.
    balanceOf(2.0);
    const auto report = run(pass(ModelProvider::elevenlabs, account()));
    EXPECT_TRUE(logged(log, "balance covers the next recording; resuming transcription"));
    EXPECT_EQ(called, (std::vector<std::string>{"long", "short"}));
    EXPECT_FALSE(report.paused);
    EXPECT_FALSE(stateOnDisk().transcription.paused);
    EXPECT_FALSE(stateOnDisk().transcription.pauseAlertShown);
}

TEST_F(TranscribePausesTest, AQuotaPauseHoldsWhileTheBalanceIsShortAndTheLastProbeRecent) {
    test::LogCapture log;
    pausedFor(Pause::quota, Duration::seconds(3 * 3600));
    // The single recording lasts 2.5 hours, more than the 2 hours left, and no probe is due, so
    // nothing is uploaded.
    add("long", 0, 150 * 60'000);
    balanceOf(2.0);
    const auto report = run(pass(ModelProvider::elevenlabs, account()));
    EXPECT_TRUE(logged(log, "transcription paused: the elevenlabs balance is used up"));
    EXPECT_TRUE(called.empty());
    EXPECT_EQ(report.paused, Pause::quota);
    ASSERT_TRUE(report.balance);
    // The balance is turned into whole credits and back, so the hours are compared with a
    // tolerance.
    EXPECT_NEAR(report.balance->hours, 2.0, 1e-3);
    EXPECT_EQ(report.incomplete(), "paused, the ElevenLabs balance is used up");
    EXPECT_EQ(balanceReads(), 1u);  // at the gate, not again at the end
}

// The two halves sit on either side of the limit: one second short of six hours holds the pause,
// and exactly six hours allows the probe. The pass has no account here, so no balance can decide.
TEST_F(TranscribePausesTest, WithoutABalanceOneProbeEverySixHours) {
    test::LogCapture log;
    add("a", 0);
    add("b", 1);
    add("c", 2);
    pausedFor(Pause::quota, Duration::seconds(6 * 3600 - 1));
    EXPECT_TRUE(called.empty() && run(pass()).paused == Pause::quota);
    EXPECT_TRUE(called.empty());

    // Six hours since the last probe: one upload, which succeeds and lifts the pause.
    pausedFor(Pause::quota, Duration::seconds(6 * 3600));
    const auto report = run(pass());
    EXPECT_TRUE(logged(log, "paused for quota; trying one upload in case the estimate is wrong"));
    EXPECT_TRUE(logged(log, "upload succeeded; transcription resumed"));
    // After the probe succeeds, the same pass goes on with b and c.
    EXPECT_EQ(called, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(report.paused);
    EXPECT_FALSE(stateOnDisk().transcription.paused);
}

TEST_F(TranscribePausesTest, AProbeThatSucceedsGoesOnPastLaterFailures) {
    add("a", 0);
    add("b", 1);
    add("c", 2);
    pausedFor(Pause::quota);
    // By the time b fails, the upload of a has lifted the pause, so this is an ordinary failure
    // and c still gets its turn.
    script["b"].push_back(failing(SpeechErrorClass::transient));
    const auto report = run(pass());
    EXPECT_EQ(called, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(manifest("b").transcriptionError);
    EXPECT_EQ(report.transcribed, 2);
}

// A probe that fails for another reason says nothing about the balance, so the pause stays. The
// recording still gets its failure record, and b is not tried.
TEST_F(TranscribePausesTest, AProbeThatFailsTransientlyStopsAfterItsRecord) {
    test::LogCapture log;
    add("a", 0);
    add("b", 1);
    pausedFor(Pause::quota);
    script["a"].push_back(failing(SpeechErrorClass::transient));
    const auto report = run(pass());
    EXPECT_EQ(called, std::vector<std::string>{"a"});
    EXPECT_TRUE(manifest("a").transcriptionError);
    EXPECT_TRUE(logged(log, "the probe upload failed; still paused for quota"));
    EXPECT_EQ(report.paused, Pause::quota);
    // The failed probe counts as the last one, so the next is due six hours from now.
    EXPECT_EQ(stateOnDisk().transcription.lastProbeAt, now);
}

// These failures concern the account and not the recording: the pass stops at the first one,
// leaves no failure record and stores the pause.
TEST_F(TranscribePausesTest, HostedQuotaAndKeyFailuresPauseAsTheTableSays) {
    struct Case {
        const char* name;
        std::optional<Pause> before;  // with a probe due
        SpeechErrorClass failure;
        Pause after;
        bool freshProbe;  // last probe = now; otherwise as before
    };
    const Case cases[] = {
        {"running, quota", std::nullopt, SpeechErrorClass::quota, Pause::quota, true},
        {"running, key", std::nullopt, SpeechErrorClass::key, Pause::key, false},
        {"probe fails for quota", Pause::quota, SpeechErrorClass::quota, Pause::quota, true},
        {"probe fails for the key", Pause::quota, SpeechErrorClass::key, Pause::key, false},
    };
    for (const Case& c : cases) {
        add("a", 0);
        add("b", 1);
        called.clear();
        if (c.before) {
            // Seven hours is past the six-hour limit, so the pass begins with a probe.
            pausedFor(*c.before, Duration::seconds(7 * 3600));
        } else {
            saveState({});
        }
        const TranscriptionState before = stateOnDisk().transcription;
        // Moves the clock after the state is stored, so a time kept from that state cannot be
        // mistaken for one set by the pass.
        now = now + Duration::seconds(60);
        // Code and status are the same in all four cases, so the error class alone has to decide
        // the reason.
        script["a"].push_back(failing(c.failure, "limit", 402));
        const auto report = run(pass());
        const TranscriptionState after = stateOnDisk().transcription;
        EXPECT_EQ(called, std::vector<std::string>{"a"}) << c.name;
        EXPECT_FALSE(manifest("a").transcriptionError) << c.name;
        EXPECT_EQ(after.paused, c.after) << c.name;
        EXPECT_EQ(report.paused, c.after) << c.name;
        // Only a new pause, or a change of reason, is told anew.
        EXPECT_EQ(after.pauseAlertShown, before.paused == c.after && before.pauseAlertShown) << c.name;
        // A failed probe for the same reason continues the old pause with its old start; a change
        // from quota to key starts a new one at the current time.
        EXPECT_EQ(after.pausedAt, before.paused == c.after ? before.pausedAt : std::optional(now)) << c.name;
        // A probe pass records its start as the last probe before it uploads.
        const auto probe = c.before ? std::optional(now) : before.lastProbeAt;
        // When the probe fails for the key, the last probe is still the current time, because it
        // was stored before the upload. When a running pass hits a key error, it stays unset.
        EXPECT_EQ(after.lastProbeAt, c.freshProbe ? std::optional(now) : probe) << c.name;
        // The recording that failed goes back to waiting together with b, which was not tried.
        EXPECT_EQ(report.waiting, 2) << c.name;
        std::filesystem::remove_all(root);
    }
}

// The retry clears the failure record, but asking again does not make a rejected key valid, so the
// pause stays and the balance is not asked for either.
TEST_F(TranscribePausesTest, AKeyPauseHoldsThroughARetry) {
    test::LogCapture log;
    add("a");
    rejected("a");
    pausedFor(Pause::key);
    TranscribePassOptions options = normal();
    options.retryFailed = true;
    const auto report = run(pass(ModelProvider::elevenlabs, account()), options);
    EXPECT_FALSE(manifest("a").transcriptionError);
    EXPECT_TRUE(called.empty());
    EXPECT_EQ(report.paused, Pause::key);
    EXPECT_TRUE(logged(log, "transcription paused: the API key was rejected"));
    EXPECT_EQ(balanceReads(), 0u);
}

TEST_F(TranscribePausesTest, ARetryLiftsAQuotaPause) {
    test::LogCapture log;
    add("a");
    // A probe one minute ago rules out another, so the upload below can only come from the retry.
    pausedFor(Pause::quota, Duration::seconds(60));
    TranscribePassOptions options = normal();
    options.retryFailed = true;
    const auto report = run(pass(), options);
    EXPECT_TRUE(logged(log, "retry requested; clearing the quota pause"));
    EXPECT_EQ(called, std::vector<std::string>{"a"});
    EXPECT_FALSE(report.paused);
}

// The report shows no pause, but the stored one is kept for the next pass with a hosted engine.
TEST_F(TranscribePausesTest, TheOnDeviceEngineIgnoresAStoredPause) {
    add("a");
    pausedFor(Pause::key);
    const auto report = run(pass(std::nullopt));
    EXPECT_EQ(called, std::vector<std::string>{"a"});
    EXPECT_FALSE(report.paused);
    EXPECT_EQ(stateOnDisk().transcription.paused, Pause::key);
}

// An upload may have used credits, so the balance is read again even if the stored one is a minute
// old. Without an upload it is read when none is stored or the stored one is at least six hours
// old: 21'599 s is still fresh, 21'600 s is not. A key pause skips the read.
TEST_F(TranscribePausesTest, TheBalanceIsReadAtTheEndWhenItMayHaveChanged) {
    struct Case {
        const char* name;
        bool recording;                         // one recording due
        std::optional<Duration> balanceAge;     // none: no stored balance
        std::optional<SpeechErrorClass> fails;  // of the upload
        std::size_t reads;
    };
    const Case cases[] = {
        {"uploaded", true, Duration::seconds(60), std::nullopt, 1},
        {"uploaded, then paused for quota", true, Duration::seconds(60), SpeechErrorClass::quota, 1},
        {"paused for the key", true, Duration::seconds(60), SpeechErrorClass::key, 0},
        {"nothing uploaded, fresh balance", false, Duration::seconds(21'599), std::nullopt, 0},
        {"nothing uploaded, old balance", false, Duration::seconds(21'600), std::nullopt, 1},
        {"nothing uploaded, no balance", false, std::nullopt, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        if (c.recording) add("a");
        TranscriptionState state;
        if (c.balanceAge) state.balance = BalanceSnapshot{5, now - *c.balanceAge, std::nullopt};
        saveState(state);
        if (c.fails) script["a"].push_back(failing(*c.fails, "x", 402));
        // The fake server keeps its requests from earlier cases, so the test counts the
        // difference.
        const std::size_t before = balanceReads();
        const auto report = run(pass(ModelProvider::elevenlabs, account()));
        EXPECT_EQ(balanceReads() - before, c.reads) << c.name;
        // The report carries a balance only if this pass read one; a stored balance that was still
        // fresh is not passed on.
        EXPECT_EQ(report.balance.has_value(), c.reads == 1) << c.name;
        if (c.reads == 1) {
            EXPECT_EQ(stateOnDisk().transcription.balance->checkedAt, now) << c.name;
        }
        // Removes the recordings but not state.json, which lies outside this folder and has its
        // transcription section replaced at the start of the next case.
        std::filesystem::remove_all(root);
    }
}

}  // namespace
}  // namespace ruvel
