/*
 * Pins down the JSON form of the application state and the rules by which its parts change. The
 * first tests compare the encoded text exactly, member order included, and read it back. The next
 * ones separate what a reader forgives from what makes the whole file unreadable. The rest call
 * the state's own methods for pausing, resuming, queueing and notifying, with small fixed times so
 * that it is visible which call set a value.
 */
#include <gtest/gtest.h>

#include "JSON/SerdeJSON.h"
#include "State/AppState.h"

namespace ruvel {
namespace {

Timestamp at(std::int64_t seconds) { return Timestamp(seconds, 0); }

std::string encoded(const AppState& state) { return json::SerdeJSON::encodePretty(state, false); }
AppState decoded(const std::string& text) { return json::SerdeJSON::decode<AppState>(text); }

// Unset values such as "last_run" are written as null, whereas "processing", "deleted" and
// "speaker_names_sha256" are left out while they are empty.
TEST(AppStateForm, DefaultStateHasThreeMembers) {
    const std::string expected = R"json({
  "last_run": null,
  "auth_notification_sent": false,
  "transcription": {
    "paused": null,
    "paused_at": null,
    "last_probe_at": null,
    "pause_alert_shown": false,
    "low_credit_warned": false,
    "failures_alerted": [],
    "balance": null,
    "retranscribe": []
  }
})json";
    EXPECT_EQ(encoded(AppState()), expected);
}

// A state with nearly every member set. Several entries are deliberately out of alphabetical
// order, to show which collections are sorted when written and which keep their order.
AppState fullState() {
    AppState s;
    s.lastRun = RunSummary{at(1700000000),
                           Timestamp(1700000060, 500'000'000),
                           {{"failed", 1}, {"changed", 3}},
                           {{"rec2", "timeout"}, {"rec1", "bad audio"}},
                           4,
                           "sync finished with 1 failed recording(s)"};
    s.authNotificationSent = true;
    s.transcription.paused = Pause::quota;
    s.transcription.pausedAt = at(10);
    s.transcription.lastProbeAt = at(20);
    s.transcription.pauseAlertShown = true;
    s.transcription.failuresAlerted = {"z", "a"};
    s.transcription.balance = BalanceSnapshot{1.5, at(30), std::nullopt};
    s.transcription.retranscribe = {"r2", "r1"};
    s.transcription.speakerNamesSHA256 = std::string(64, 'a');
    s.processing.paused = {{ModelProvider::openai, Pause::key}, {ModelProvider::anthropic, Pause::quota}};
    s.processing.pauseNotified = {ModelProvider::openai, ModelProvider::anthropic};
    s.deleted = {{"b", at(40)}, {"a", at(50)}};
    return s;
}

// Counts, paused providers and deleted IDs come out sorted by key, while failures, alerts, the
// queue and the notices keep the order in which they were added.
TEST(AppStateForm, EveryMemberInItsOrder) {
    const std::string expected = R"json({
  "last_run": {
    "started_at": "2023-11-14T22:13:20Z",
    "finished_at": "2023-11-14T22:14:20.5Z",
    "counts": {
      "changed": 3,
      "failed": 1
    },
    "failures": [
      {
        "id": "rec2",
        "error": "timeout"
      },
      {
        "id": "rec1",
        "error": "bad audio"
      }
    ],
    "exit_code": 4,
    "error": "sync finished with 1 failed recording(s)"
  },
  "auth_notification_sent": true,
  "transcription": {
    "paused": "quota",
    "paused_at": "1970-01-01T00:00:10Z",
    "last_probe_at": "1970-01-01T00:00:20Z",
    "pause_alert_shown": true,
    "low_credit_warned": false,
    "failures_alerted": [
      "z",
      "a"
    ],
    "balance": {
      "hours": 1.5,
      "checked_at": "1970-01-01T00:00:30Z",
      "resets_at": null
    },
    "retranscribe": [
      "r2",
      "r1"
    ],
    "speaker_names_sha256": ")json" +
                                 std::string(64, 'a') + R"json("
  },
  "processing": {
    "paused": {
      "anthropic": "quota",
      "openai": "key"
    },
    "pause_notified": [
      "openai",
      "anthropic"
    ]
  },
  "deleted": {
    "a": "1970-01-01T00:00:50Z",
    "b": "1970-01-01T00:00:40Z"
  }
})json";
    EXPECT_EQ(encoded(fullState()), expected);
    // Reading the text back must give an equal state, so no member is lost or altered on the way.
    EXPECT_EQ(decoded(encoded(fullState())), fullState());
}

// One notice is enough for the section to be written, and then the empty "paused" object is
// written with it.
TEST(AppStateForm, ProcessingWithOnlyANoticeIsWritten) {
    AppState s;
    s.processing.pauseNotified = {ModelProvider::local};
    EXPECT_NE(
        encoded(s).find("\"processing\": {\n    \"paused\": {},\n    \"pause_notified\": [\n      \"local\"\n    ]"),
        std::string::npos);
}

// Null means the same as an absent member, and unknown members are skipped.
TEST(AppStateReading, TolerantPlaces) {
    EXPECT_EQ(decoded("{}"), AppState());
    EXPECT_EQ(decoded(R"({"last_run": null, "transcription": null, "processing": null, "deleted": null, "x": 1})"),
              AppState());
    EXPECT_EQ(decoded(R"({"transcription": {"paused": null, "balance": null, "retranscribe": null, "extra": []}})"),
              AppState());

    // Entries with an unknown provider or an unknown reason are dropped one by one: "gemini" and
    // the "tired" openai go, anthropic stays. In the notices the unknown "bard" and the second
    // "openai" go, and the order of the first mentions remains.
    AppState s = decoded(R"({"processing": {"paused": {"gemini": "quota", "openai": "tired", "anthropic": "quota"},
                                            "pause_notified": ["openai", "bard", "openai", "local"]}})");
    EXPECT_EQ(s.processing.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::quota}}));
    EXPECT_EQ(s.processing.pauseNotified, (std::vector{ModelProvider::openai, ModelProvider::local}));

    s = decoded(R"({"last_run": {"started_at": "2024-05-01T10:00:00+02:00", "finished_at": "2024-05-01T08:00:01Z",
        "counts": {}, "failures": [{"id": "a", "error": "e", "more": 1}], "exit_code": 255, "error": null}})");
    // The offset is taken into account: 10:00 at +02:00 is the same instant as 08:00 UTC.
    EXPECT_EQ(s.lastRun->startedAt, Timestamp::fromRFC3339("2024-05-01T08:00:00Z"));
    // 255 is the highest exit code the reader accepts. It stands for no known outcome, which is no
    // reading error.
    EXPECT_EQ(s.lastRun->exitCode, 255);
    EXPECT_EQ(s.lastRun->outcome(), std::nullopt);
    EXPECT_EQ(s.lastRun->error, std::nullopt);
}

// Here the decoder throws instead of dropping the entry. An unknown pause reason is fatal under
// "transcription" though tolerated under "processing", but a value of the wrong type is fatal
// there too. Times need an offset, and a balance needs more than its hours.
TEST(AppStateReading, StrictPlacesFailTheWholeFile) {
    // Leaves out the exit code, so the first row that uses it shows a run without one. The
    // following rows add codes that are too large, negative or not whole.
    const std::string run = R"("started_at": "2024-05-01T08:00:00Z", "finished_at": "2024-05-01T08:00:00Z",
                               "counts": {}, "failures": [])";
    for (const std::string& text : {
             std::string("[]"),
             std::string(R"({"auth_notification_sent": "yes"})"),
             "{\"last_run\": {" + run + "}}",
             "{\"last_run\": {" + run + ", \"exit_code\": 256}}",
             "{\"last_run\": {" + run + ", \"exit_code\": -1}}",
             "{\"last_run\": {" + run + ", \"exit_code\": 2.5}}",
             "{\"last_run\": {" + run + ", \"exit_code\": 0, \"failures\": [{\"id\": \"a\"}]}}",
             std::string(R"({"transcription": {"paused": "broke"}})"),
             std::string(R"({"transcription": {"paused_at": "2024-05-01T08:00:00"}})"),
             std::string(R"({"transcription": {"balance": {"hours": 1}}})"),
             std::string(R"({"deleted": {"a": "yesterday"}})"),
             std::string(R"({"processing": {"paused": ["openai"]}})"),
             std::string(R"({"processing": {"paused": {"openai": 1}}})"),
             std::string(R"({"processing": {"pause_notified": "openai"}})"),
             std::string(R"({"processing": {"pause_notified": [1]}})"),
         }) {
        EXPECT_THROW(decoded(text), json::DecodingError) << text;
    }
}

// The outcome is worked out from the exit code at each call, so changing the code is enough. Codes
// outside the table give no outcome instead of an error.
TEST(RunSummary, OutcomeForKnownExitCodes) {
    RunSummary run;
    for (std::int64_t code : {0, 4, 6}) {
        run.exitCode = code;
        EXPECT_EQ(run.outcome(), outcomeTable.fromRaw(static_cast<int>(code)));
    }
    for (std::int64_t code : {-1, 7, 255}) {
        run.exitCode = code;
        EXPECT_EQ(run.outcome(), std::nullopt);
    }
}

// Repeating a pause for the same reason keeps its start time and the fact that an alert was shown,
// so the user is not alerted again.
TEST(TranscriptionPause, RepeatedAndChangedPauses) {
    TranscriptionState t;
    t.pause(Pause::key, at(1));
    t.pauseAlertShown = true;
    t.pause(Pause::key, at(2));
    EXPECT_EQ(t.pausedAt, at(1));
    EXPECT_EQ(t.lastProbeAt, std::nullopt);
    EXPECT_TRUE(t.pauseAlertShown);

    TranscriptionState q;
    q.pause(Pause::quota, at(1));
    q.pause(Pause::quota, at(2));
    EXPECT_EQ(q.pausedAt, at(1));
    // For a quota pause the repetition is also recorded as the latest probe; the key pause above
    // leaves that time unset.
    EXPECT_EQ(q.lastProbeAt, at(2));

    q.pauseAlertShown = true;
    // A different reason starts a new pause: the start time moves to 3 and the alert may be shown
    // again. The probe time from the quota pause stays at 2.
    q.pause(Pause::key, at(3));
    EXPECT_EQ(q.paused, Pause::key);
    EXPECT_EQ(q.pausedAt, at(3));
    EXPECT_FALSE(q.pauseAlertShown);
    EXPECT_EQ(q.lastProbeAt, at(2));
}

TEST(TranscriptionPause, ResumeKeepsTheRest) {
    TranscriptionState t = fullState().transcription;
    // The full state leaves this flag false, so it is set here; otherwise a resume that wrongly
    // cleared it would go unnoticed.
    t.lowCreditWarned = true;
    TranscriptionState expected = t;
    t.resume();
    expected.paused.reset();
    expected.pausedAt.reset();
    expected.lastProbeAt.reset();
    expected.pauseAlertShown = false;
    EXPECT_EQ(t, expected);
}

// "b" keeps its place at the front, and "a" is appended once although it is given twice.
TEST(TranscriptionQueue, EnqueueKeepsPlacesAndSkipsRepeats) {
    TranscriptionState t;
    t.retranscribe = {"b"};
    t.enqueueRetranscribe({"a", "b", "a"});
    EXPECT_EQ(t.retranscribe, (std::vector<std::string>{"b", "a"}));
}

// A notice belongs to a provider and its current reason. Marking it twice or pausing again for the
// same reason changes nothing, while a new reason withdraws the notice so that the user can be
// told again.
TEST(ProcessingPause, NotifiedAgainOnlyForANewReason) {
    ProcessingState p;
    p.pause(ModelProvider::openai, Pause::key);
    p.markNotified(ModelProvider::openai);
    p.markNotified(ModelProvider::openai);
    EXPECT_EQ(p.pauseNotified, (std::vector{ModelProvider::openai}));
    p.pause(ModelProvider::openai, Pause::key);
    EXPECT_EQ(p.pauseNotified, (std::vector{ModelProvider::openai}));
    p.pause(ModelProvider::openai, Pause::quota);
    EXPECT_EQ(p.paused.at(ModelProvider::openai), Pause::quota);
    EXPECT_TRUE(p.pauseNotified.empty());
    p.markNotified(ModelProvider::openai);
    // Resuming removes the notice together with the pause, so nothing is left of the provider and
    // the section is empty again.
    p.resume(ModelProvider::openai);
    EXPECT_TRUE(p.isEmpty());
}

}  // namespace
}  // namespace ruvel
