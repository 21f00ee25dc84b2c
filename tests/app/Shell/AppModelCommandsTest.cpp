/*
 * Drives the commands of AppModel and compares what they ask of the fakes, as logged calls, with
 * what the model then shows: message, note, pane and key fields. A command may start a job on the
 * coordinator, act at once, or refuse with a text. Jobs advance only when the test runs the
 * executor, so a check placed straight after a command sees its immediate effects. Most tests
 * first put settings and a status in force with use(), then give the command and wait with
 * awaitJob(). The last test builds a model over broken settings, where the commands must do
 * nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// In milliseconds: 2,700,000, or 0.75 hours, which the cost lines print as 0.8.
constexpr std::uint64_t minutes45 = 45 * 60 * 1000;

// The model over the fakes in an English (United States) locale, with a way
// to put settings and a status in force.
class AppModelCommands : public test::ModelOverArchive {
protected:
    // The time given to the next status. It only grows, so a test can tell a newly read status
    // from the ones before it.
    std::int64_t mark = 1'000'000'000;

    void SetUp() override {
        Environment english = environment();
        // The language has to be set before the model is built. The expected lines rely on it,
        // such as the comma in "1,503".
        english["LANG"] = "en_US.UTF-8";
        model = std::make_unique<AppModel>(english, given());
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
        // Records requests for a window in the same log as the other calls, where the warning
        // tests look for them.
        model->openWindowAction = seams.windowOpener();
    }

    // Puts `change` of the settings and `status` in force through a refresh.
    void use(const std::function<void(Settings&)>& change, Snapshot status = {}) {
        // Starts from the configuration last put in force, so changes from several calls in one
        // test add up.
        Config current = seams.coordinator->configAnswer;
        change(current.settings);
        seams.coordinator->configAnswer = current;
        // The status, unlike the settings, does not add up: a call without one puts an empty
        // status in force, with no keys and no balance.
        status.takenAt = Timestamp(++mark, 0);
        seams.coordinator->snapshotAnswer = status;
        complete(model->refresh());
    }

    // Waits until the coordinator saw `call` and the job's report was folded in.
    void awaitJob(const std::string& call) {
        // The new time has to be in place before the job ends and reads the status. Call this
        // right after the command, before anything else runs the executor; otherwise the status
        // may already have been read with the old time and the wait fails.
        seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
        ASSERT_TRUE(executor.runUntil([&] {
            const std::vector<std::string> calls = seams.log->calls();
            // The call may also be an older one, since the whole log is searched. The time of the
            // status is what shows that this job has ended and its report has arrived.
            return std::find(calls.begin(), calls.end(), call) != calls.end() &&
                   model->snapshot.get()->takenAt == Timestamp(mark, 0);
        })) << call;
    }

    std::vector<std::string> jobCalls() const {
        // Just the calls that stand for a job. Readings of the status or the configuration are in
        // the log too and would spoil the counts.
        return seams.log->only({"sync", "retryFailed", "retranscribe", "unqueue", "editRecording", "deleteRecordings",
                                "regenerateSummary", "login", "logout"});
    }

    static Snapshot withKey(ModelProvider provider, KeyPresence presence) {
        Snapshot status;
        status.modelKeys[provider] = presence;
        return status;
    }
};

TEST_F(AppModelCommands, EachJobCommandRunsItsJob) {
    add("2025-03-14_0930", "a1");
    // The edit and the summary name no recording; they act on the one that is open.
    open("a1");
    use(
        [](Settings& s) {
            s.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude"};
        },
        withKey(ModelProvider::anthropic, KeyPresence::file));
    struct Case {
        const char* name;
        std::function<void()> command;
        std::string call;
    };
    const Case cases[] = {
        {"sync now", [&] { model->syncNow(); }, "sync(full: false, origin: user)"},
        {"full check", [&] { model->fullCheck(); }, "sync(full: true, origin: user)"},
        {"retry", [&] { model->retryFailed(); }, "retryFailed(origin: user)"},
        {"log in", [&] { model->logIn(); }, "login"},
        {"log out", [&] { model->logOut(); }, "logout"},
        {"unqueue",
         [&] {
             model->unqueue({"a1", "b2"});
         },
         "unqueue(a1, b2; origin: user)"},
        {"delete", [&] { model->deleteRecordings({"a1"}); }, "deleteRecordings(a1)"},
        {"edit", [&] { model->edit(RecordingChange{RecordingChange::Title{"New"}}); }, "editRecording(a1)"},
        {"summary", [&] { model->regenerateSummary(); }, "regenerateSummary(a1)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Set to a known text, so that it can be seen whether the command clears it.
        model->message.set("X");
        // Set anew for each row, as unqueue removes it. The check at the end of the loop looks for
        // a call that begins with "unqueue": rfind from position 0 matches at the start or not at
        // all.
        model->retranscribeNote.set("note");
        const std::size_t before = jobCalls().size();
        row.command();
        // Checked before the executor runs: the old message goes when the command is given, not
        // when its job ends.
        EXPECT_FALSE(model->message.get().has_value());
        awaitJob(row.call);
        // One command leads to exactly one job call.
        EXPECT_EQ(jobCalls().size(), before + 1);
        // Only a change of the queue makes the note about it old.
        EXPECT_EQ(model->retranscribeNote.get().has_value(), row.call.rfind("unqueue", 0) != 0);
    }
}

TEST_F(AppModelCommands, EmptySelectionsChangeNothingNotEvenTheMessage) {
    model->message.set("X");
    model->retranscribeNote.set("note");
    // The request made before. A call with an empty list must not replace it.
    model->retranscribeIDs = {"old"};
    model->retranscribe({});
    model->unqueue({});
    model->deleteRecordings({});
    // Gives a wrongly started job the chance to appear in the log before its absence is checked.
    settle();
    EXPECT_EQ(model->message.get(), "X");
    EXPECT_EQ(model->retranscribeNote.get(), "note");
    EXPECT_EQ(model->retranscribeIDs, std::vector<std::string>{"old"});
    EXPECT_TRUE(jobCalls().empty());
}

TEST_F(AppModelCommands, TranscribingAgainWaitsForTheRunningJobAndKeepsTheOldRequest) {
    // Transcription is on and its key is there, so the running job is the one thing left that can
    // refuse the request.
    use([](Settings& s) { s.transcription.enabled = true; }, withKey(ModelProvider::elevenlabs, KeyPresence::file));
    model->retranscribeIDs = {"old"};
    model->retranscribeNote.set("note");
    model->running.set(JobKind::sync);
    model->retranscribe({"a1"});
    settle();
    EXPECT_EQ(model->message.get(), "Another job is running");
    // A refused request leaves the earlier one and its note as they were, so neither is lost to a
    // click at the wrong moment.
    EXPECT_EQ(model->retranscribeIDs, std::vector<std::string>{"old"});
    EXPECT_EQ(model->retranscribeNote.get(), "note");
    EXPECT_TRUE(jobCalls().empty());

    model->running.set(std::nullopt);
    model->retranscribe({"a1", "b2"});
    // The new ids are in place before the executor runs; the call to the coordinator follows when
    // it does.
    EXPECT_EQ(model->retranscribeIDs, (std::vector<std::string>{"a1", "b2"}));
    EXPECT_FALSE(model->retranscribeNote.get().has_value());
    EXPECT_FALSE(model->message.get().has_value());
    awaitJob("retranscribe(a1, b2; origin: user)");
}

TEST_F(AppModelCommands, WhyTranscribingAgainCannotStart) {
    const SpeechModelStatus ready = SpeechModelStatus::make("m", true, SpeechModelFiles::State::ready(), std::nullopt);
    const SpeechModelStatus missing =
        SpeechModelStatus::make("m", true, SpeechModelFiles::State::notDownloaded(), std::nullopt);
    struct Case {
        const char* name;
        ModelProvider engine;
        // Without a value the status gets no entry for the provider at all, which is different
        // from an entry that says the key is missing.
        std::optional<KeyPresence> key;
        std::optional<SpeechModelStatus> speech;
        bool busy;
        // No value means that transcribing can start.
        std::optional<std::string> reason;
    };
    // A key in the environment counts as much as one in a file, while an unreadable key counts as
    // none. A local engine needs no key but a model that is ready, and a model without a status is
    // treated as not downloaded.
    const Case cases[] = {
        {"a key in its file", ModelProvider::elevenlabs, KeyPresence::file, std::nullopt, false, std::nullopt},
        {"a key in the environment", ModelProvider::elevenlabs, KeyPresence::environment, std::nullopt, false,
         std::nullopt},
        {"an unreadable key", ModelProvider::elevenlabs, KeyPresence::unreadable, std::nullopt, false,
         "No ElevenLabs API key is stored"},
        {"no key", ModelProvider::openai, std::nullopt, std::nullopt, false, "No OpenAI API key is stored"},
        {"a job runs", ModelProvider::openai, KeyPresence::file, std::nullopt, true, "Another job is running"},
        {"the model is here", ModelProvider::local, std::nullopt, ready, false, std::nullopt},
        {"the model is not", ModelProvider::local, std::nullopt, missing, false, "The speech model is not downloaded"},
        {"no status of the model", ModelProvider::local, std::nullopt, std::nullopt, false,
         "The speech model is not downloaded"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // New for each row, so a key from the row before cannot help this one.
        Snapshot status;
        if (row.key) status.modelKeys[row.engine] = *row.key;
        status.speechModel = row.speech;
        use(
            [&](Settings& s) {
                s.transcription.enabled = true;
                s.transcription.engine = row.engine;
            },
            status);
        // Set after use(), which runs the executor for its refresh, and cleared for the rows
        // without a job. A login stands for the running job, so the rule is not one about syncs.
        model->running.set(row.busy ? std::optional(JobKind::login) : std::nullopt);
        EXPECT_EQ(model->retranscribeUnavailableReason(), row.reason);
    }
}

TEST_F(AppModelCommands, DeletingWaitsForTheRunningJob) {
    model->running.set(JobKind::sync);
    model->deleteRecordings({"a1"});
    settle();
    // Deleting names the running job and says when to try again, where transcribing again has a
    // more general text.
    EXPECT_EQ(model->message.get(), "A sync is running. You can delete when it ends.");
    EXPECT_TRUE(jobCalls().empty());
}

TEST_F(AppModelCommands, AnEditWaitsForNoJobAndConfirmsOnlyWhatWasSaved) {
    add("2025-03-14_0930", "a1");
    open("a1");
    // Counts how often the callback runs; it must do so only after a save that worked.
    int saved = 0;
    const RecordingChange change{RecordingChange::Title{"New"}};

    model->running.set(JobKind::sync);
    model->edit(change, [&] { ++saved; });
    settle();
    // An edit during another job is dropped, not queued: nothing reaches the coordinator later
    // either.
    EXPECT_TRUE(jobCalls().empty());
    EXPECT_EQ(saved, 0);
    model->running.set(std::nullopt);

    // Now the job does run but ends with a problem. The call is in the log, yet the callback stays
    // silent and the message tells why.
    seams.coordinator->jobProblem = JobProblem(JobProblem::Kind::locked);
    model->edit(change, [&] { ++saved; });
    awaitJob("editRecording(a1)");
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(model->message.get(), JobProblem(JobProblem::Kind::locked).description());

    // The recording open at the call is the one changed, whatever opens meanwhile.
    seams.coordinator->jobProblem = std::nullopt;
    // Held so that another recording can be opened while the edit is still on its way.
    seams.coordinator->hold("editRecording");
    model->edit(change, [&] { ++saved; });
    // The executor has not run since the edit was asked for, so the id must have been taken at the
    // call; read any later, it would be "b2".
    model->openRecordingID.set("b2");
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(
        seams.coordinator->release("editRecording", JobReport::ending(JobKind::editRecording, JobOrigin::user)));
    ASSERT_TRUE(executor.runUntil([&] { return saved == 1; }));
    // Two calls from three attempts: the first was refused before it got here, and the last still
    // names "a1".
    EXPECT_EQ(seams.log->only({"editRecording"}), (std::vector<std::string>{"editRecording(a1)", "editRecording(a1)"}));
}

TEST_F(AppModelCommands, ASummaryIsAskedForOnlyWhenOneCanBeWritten) {
    add("2025-03-14_0930", "a1");
    open("a1");
    const ModelChoice claude{ModelProvider::anthropic, "claude"};
    struct Case {
        const char* name;
        bool processing;
        std::optional<ModelChoice> summaryModel;
        std::optional<KeyPresence> key;
        std::optional<JobKind> running;
        std::optional<std::string> reason;
        // Kept apart from the reason, because a running job blocks the request without giving one.
        bool canAsk;
    };
    // The row that may ask has to stay last. The refused rows check that no job call has been
    // logged in the whole test, which would no longer hold after it.
    const Case cases[] = {
        {"processing off", false, claude, KeyPresence::file, std::nullopt, "Processing is turned off in Settings",
         false},
        {"no model", true, std::nullopt, KeyPresence::file, std::nullopt, "No summary model is chosen in Settings",
         false},
        {"no key", true, claude, std::nullopt, std::nullopt, "No Anthropic API key is stored", false},
        {"any job runs", true, claude, KeyPresence::file, JobKind::unqueue, std::nullopt, false},
        {"ready", true, claude, KeyPresence::file, std::nullopt, std::nullopt, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Snapshot status;
        if (row.key) status.modelKeys[ModelProvider::anthropic] = *row.key;
        use(
            [&](Settings& s) {
                s.processing.enabled = row.processing;
                s.processing.summaryModel = row.summaryModel;
            },
            status);
        // After use(), so that the refresh is done before the model is told that a job runs.
        model->running.set(row.running);
        EXPECT_EQ(model->summaryUnavailableReason(), row.reason);
        EXPECT_EQ(model->canAskForSummary(), row.canAsk);
        // Called for the refused rows as well, to show that the command itself holds back and not
        // just the question before it.
        model->regenerateSummary();
        if (row.canAsk) {
            awaitJob("regenerateSummary(a1)");
        } else {
            settle();
            EXPECT_TRUE(jobCalls().empty());
        }
    }
    // With no recording open there is nothing to summarize, though settings and key are still
    // those of the row that could ask.
    model->closeRecording();
    model->regenerateSummary();
    settle();
    // The one call comes from the last row of the table.
    EXPECT_EQ(seams.log->count("regenerateSummary"), 1u);
}

TEST_F(AppModelCommands, TheDirectCommandsReachTheCoordinatorTheRecorderAndTheDesktopAtOnce) {
    model->cancelRetranscribe();
    model->cancelJob(JobKind::sync);
    model->stopJob(JobKind::transcription);
    // No executor run stands between the commands and this check, so the calls are made directly
    // and in the order given.
    EXPECT_EQ(seams.log->only({"cancelRetranscribe", "cancel", "requestStop"}),
              (std::vector<std::string>{"cancelRetranscribe", "cancel(sync)", "requestStop(transcription)"}));

    model->openArchive();
    EXPECT_EQ(seams.log->only({"openFolder"}), std::vector<std::string>{"openFolder(" + archive.root.string() + ")"});

    // Starting a recording is followed by a reading of the status, and the new time shows when
    // that has arrived.
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    model->startRecording(RecordingMode::screen);
    ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
    const std::vector<std::string> calls = seams.log->only({"start", "snapshot"});
    // Stops the test before the index below: with fewer than two calls the unsigned subtraction
    // would wrap around to a huge number.
    ASSERT_GE(calls.size(), 2u);
    // The order matters: a status read before the start could not show the new recording.
    EXPECT_EQ(calls[calls.size() - 2], "start(screen)");
    EXPECT_EQ(calls.back(), "snapshot");
}

TEST_F(AppModelCommands, EveryWarningActionDoesItsWork) {
    struct Case {
        const char* name;
        WarningAction action;
        std::optional<ModelProvider> provider;
        std::optional<CapturePermission> permission;
        // The calls expected from this row alone, in order, out of the watched ones.
        std::vector<std::string> calls;
        MainPane pane;
        std::set<ModelProvider> editing;
        // The provider whose key field is asked for, or none.
        std::optional<ModelProvider> keyField;
    };
    const auto openai = ModelProvider::openai;
    // Changing and adding a key both open the settings and ask for the key field, but only
    // changing puts the provider among the keys being edited. Without a provider neither does
    // anything. The microphone and the computer's sound share one page of the desktop's settings,
    // the screen has none, and the last row shows that an action of none ignores the provider and
    // the permission it is given.
    const Case cases[] = {
        {"log in", WarningAction::logIn, {}, {}, {"login"}, MainPane::overview, {}, {}},
        {"sync now", WarningAction::syncNow, {}, {}, {"sync(full: false, origin: user)"}, MainPane::overview, {}, {}},
        {"diagnostics", WarningAction::diagnostics, {}, {}, {"openWindow(main)"}, MainPane::diagnostics, {}, {}},
        {"change a key",
         WarningAction::changeKey,
         openai,
         {},
         {"openWindow(main)"},
         MainPane::settings,
         {openai},
         openai},
        {"change no key", WarningAction::changeKey, {}, {}, {}, MainPane::overview, {}, {}},
        {"add a key", WarningAction::addKey, openai, {}, {"openWindow(main)"}, MainPane::settings, {}, openai},
        {"add no key", WarningAction::addKey, {}, {}, {}, MainPane::overview, {}, {}},
        {"retry", WarningAction::retry, {}, {}, {"retryFailed(origin: user)"}, MainPane::overview, {}, {}},
        {"settings", WarningAction::openSettings, {}, {}, {"openWindow(main)"}, MainPane::settings, {}, {}},
        {"speech model", WarningAction::downloadSpeechModel, {}, {}, {"openWindow(main)"}, MainPane::settings, {}, {}},
        {"notifications",
         WarningAction::openNotificationSettings,
         {},
         {},
         {"openSettings(notifications)"},
         MainPane::overview,
         {},
         {}},
        {"microphone",
         WarningAction::openPrivacySettings,
         {},
         CapturePermission::microphone,
         {"openSettings(sound)"},
         MainPane::overview,
         {},
         {}},
        {"the computer's sound",
         WarningAction::openPrivacySettings,
         {},
         CapturePermission::systemAudio,
         {"openSettings(sound)"},
         MainPane::overview,
         {},
         {}},
        {"the screen has no page",
         WarningAction::openPrivacySettings,
         {},
         CapturePermission::screen,
         {},
         MainPane::overview,
         {},
         {}},
        {"no permission", WarningAction::openPrivacySettings, {}, {}, {}, MainPane::overview, {}, {}},
        {"none", WarningAction::none, openai, CapturePermission::microphone, {}, MainPane::overview, {}, {}},
    };
    // Holds two calls that no row expects, openUrl and downloadSpeechModel. With them watched, the
    // speech model row proves that its action leads to the settings and starts no download.
    const std::vector<std::string_view> watched{"login",        "sync",    "retryFailed",        "openWindow",
                                                "openSettings", "openUrl", "downloadSpeechModel"};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one model, so what a row may change is put back first.
        model->pane.set(MainPane::overview);
        model->editingModelKeys.set({});
        model->keyFieldRequest.set(std::nullopt);
        // The log is not emptied between rows; its length here marks where this row's calls begin.
        const std::size_t before = seams.log->only(watched).size();
        model->perform(row.action, row.provider, row.permission);
        // These three start a job, whose end has to be awaited so that it does not run into the
        // next row. The others need only the pending work done.
        const bool job = row.action == WarningAction::logIn || row.action == WarningAction::syncNow ||
                         row.action == WarningAction::retry;
        if (job) {
            awaitJob(row.calls[0]);
        } else {
            executor.runPending();
        }
        std::vector<std::string> calls = seams.log->only(watched);
        // Drops the calls of earlier rows, so an action that makes no call leaves an empty list.
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(model->pane.get(), row.pane);
        EXPECT_EQ(model->editingModelKeys.get(), row.editing);
        EXPECT_EQ(model->keyFieldRequest.get(), row.keyField);
    }
}

TEST_F(AppModelCommands, AWarningOffersOnlyWhatItsActionCanDoOnThisDesktop) {
    using enum WarningAction;
    // The answer depends on the pages the fake desktop has, which at first include one for
    // notifications and one for sound.
    EXPECT_TRUE(model->offers(openNotificationSettings, std::nullopt, std::nullopt));
    EXPECT_TRUE(model->offers(openPrivacySettings, std::nullopt, CapturePermission::microphone));
    EXPECT_FALSE(model->offers(openPrivacySettings, std::nullopt, CapturePermission::screen));
    // An action that needs a permission or a provider is not offered without it, just as perform()
    // does nothing then.
    EXPECT_FALSE(model->offers(openPrivacySettings, std::nullopt, std::nullopt));
    EXPECT_FALSE(model->offers(changeKey, std::nullopt, std::nullopt));
    EXPECT_TRUE(model->offers(addKey, ModelProvider::openai, std::nullopt));
    EXPECT_TRUE(model->offers(removeLegacyAgent, std::nullopt, std::nullopt));
    EXPECT_FALSE(model->offers(none, ModelProvider::openai, CapturePermission::microphone));

    // A desktop without settings pages: no button, and a click would do nothing.
    seams.systemSettings->pages.clear();
    // The same question as at the start of the test now gets the opposite answer, so the pages are
    // looked up at each question and not remembered.
    EXPECT_FALSE(model->offers(openNotificationSettings, std::nullopt, std::nullopt));
    EXPECT_FALSE(model->offers(openPrivacySettings, std::nullopt, CapturePermission::systemAudio));
    model->openNotificationSettings();
    model->perform(openPrivacySettings, std::nullopt, CapturePermission::microphone);
    // Both ways to the page are tried, the direct one and the one through the warning, and neither
    // reaches the desktop.
    EXPECT_EQ(seams.log->count("openSettings"), 0u);
}

TEST_F(AppModelCommands, TheOldAgentIsRemovedOnAWorkerAndTheStatusReadEitherWay) {
    // The folder where systemd keeps the units of a single user, here below the test's own home.
    const std::filesystem::path units = home() / ".config" / "systemd" / "user";
    test::writeFile(units / "net.tovan.ruvel.service", "[Service]\n");
    test::writeFile(units / "net.tovan.ruvel.timer", "[Timer]\n");
    // What the fake runner returns: status 0 and the properties of a unit that is loaded and
    // active.
    seams.runner->result = {0, "LoadState=loaded\nActiveState=active\nExecMainStatus=0\n", ""};
    model->message.set("X");
    // The removal ends with a reading of the status, so the new time shows when the work is done.
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    model->perform(WarningAction::removeLegacyAgent, std::nullopt, std::nullopt);
    ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
    EXPECT_FALSE(model->message.get().has_value());
    EXPECT_FALSE(std::filesystem::exists(units / "net.tovan.ruvel.service"));
    EXPECT_FALSE(std::filesystem::exists(units / "net.tovan.ruvel.timer"));
    // In systemctl, disable with --now also stops the unit; disable alone would leave it running
    // until the next login or boot.
    EXPECT_THAT(seams.log->only({"run"}), testing::Contains(HasSubstr("disable --now")));

    // A folder where the unit lies is not the agent's to delete.
    std::filesystem::create_directories(units / "net.tovan.ruvel.service" / "inside");
    // A new time again, since the status has to be read after a failed removal as well.
    seams.coordinator->snapshotAnswer.takenAt = Timestamp(++mark, 0);
    model->removeLegacyAgent();
    ASSERT_TRUE(executor.runUntil([&] { return model->snapshot.get()->takenAt == Timestamp(mark, 0); }));
    EXPECT_EQ(model->message.get(), "The old background service could not be removed");
    // The folder and its content have survived the attempt.
    EXPECT_TRUE(std::filesystem::is_directory(units / "net.tovan.ruvel.service" / "inside"));
}

TEST_F(AppModelCommands, TheCostLineOfTranscribingAgain) {
    BalanceInfo balance;
    // The balance shown is the limit less what is used: 1,300 - 100 = 1,200.
    balance.creditsUsed = 100;
    balance.creditsLimit = 1300;
    BalanceInfo hoursLeft;
    hoursLeft.hours = 58.9;
    LiveBalance cheap;
    cheap.balance.creditsPerMinute = 10;
    LiveBalance dear = cheap;
    // A price so high that the cost of any duration but the very shortest lies far beyond 64 bits.
    dear.balance.creditsPerMinute = 1e300;
    // Two of these do not fit into 64 bits when added, so a plain sum would wrap around.
    const std::uint64_t longest = std::numeric_limits<std::uint64_t>::max() - 1;
    struct Case {
        const char* name;
        ModelProvider engine;
        std::vector<std::string> keyterms;
        std::optional<BalanceInfo> balance;
        std::optional<LiveBalance> live;
        std::vector<std::uint64_t> durations;
        std::string line;
    };
    // The expected credits follow from 16.7 a minute: 45 minutes give 751.5, rounded to 752, and
    // 90 minutes give 1,503. A key term adds a fifth, 1,803.6, rounded to 1,804. A live price of
    // 10 replaces the 16.7, so 90 minutes cost 900, and 6,000 ms, a tenth of a minute, cost 1
    // credit in the singular. On this computer 90 minutes of sound take about 6. OpenAI and
    // OpenRouter get no cost, even where a balance is known.
    const Case cases[] = {
        {"nothing chosen",
         ModelProvider::elevenlabs,
         {},
         {},
         {},
         {},
         "0\u00A0recordings, 0.0\u00A0hours, about\u00A00\u00A0credits"},
        {"one",
         ModelProvider::elevenlabs,
         {},
         {},
         {},
         {minutes45},
         "1\u00A0recording, 0.8\u00A0hours, about\u00A0752\u00A0credits"},
        {"two",
         ModelProvider::elevenlabs,
         {},
         {},
         {},
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,503\u00A0credits"},
        {"with a key term",
         ModelProvider::elevenlabs,
         {"Ruvel"},
         {},
         {},
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,804\u00A0credits"},
        {"with the balance",
         ModelProvider::elevenlabs,
         {},
         balance,
         {},
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,503\u00A0credits (balance: 1,200\u00A0credits)"},
        // Each figure keeps its word where the footer wraps the line.
        {"with the hours left",
         ModelProvider::elevenlabs,
         {},
         hoursLeft,
         {},
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,503\u00A0credits (balance: about\u00A058.9\u00A0hours)"},
        {"at the live price",
         ModelProvider::elevenlabs,
         {},
         {},
         cheap,
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A0900\u00A0credits"},
        {"one credit",
         ModelProvider::elevenlabs,
         {},
         {},
         cheap,
         {6'000},
         "1\u00A0recording, 0.0\u00A0hours, about\u00A01\u00A0credit"},
        {"on this computer",
         ModelProvider::local,
         {},
         balance,
         {},
         {minutes45, minutes45},
         "2\u00A0recordings, 1.5\u00A0hours, about\u00A06\u00A0minutes on this computer"},
        {"OpenAI", ModelProvider::openai, {}, balance, {}, {minutes45, minutes45}, "2\u00A0recordings, 1.5\u00A0hours"},
        {"OpenRouter", ModelProvider::openrouter, {}, {}, {}, {minutes45}, "1\u00A0recording, 0.8\u00A0hours"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Snapshot status;
        status.balance = row.balance;
        use(
            [&](Settings& s) {
                s.transcription.engine = row.engine;
                s.transcription.keyterms = row.keyterms;
            },
            status);
        // Also clears the price for the rows without one, or the price of an earlier row would go
        // on counting.
        model->liveBalance.set(row.live);
        EXPECT_EQ(model->retranscribeSummary(row.durations), row.line);
    }

    // Of the listed recordings, each named once; names of no row add nothing.
    use([](Settings& s) { s.transcription.engine = ModelProvider::elevenlabs; });
    model->liveBalance.set(std::nullopt);
    std::vector<RecordingRow> rows(3);
    rows[0].id = "a1";
    rows[0].durationMs = minutes45;
    rows[1].id = "b2";
    // The hour of "b2" is not asked for below. If it were counted by mistake, the line would say
    // 2.5 hours instead of 1.5.
    rows[1].durationMs = 60 * 60 * 1000;
    rows[2].id = "c3";
    rows[2].durationMs = minutes45;
    model->recordings.set(rows);
    // "c3" counts once though it is named twice, and "gone" has no row: 45 + 45 minutes, so two
    // recordings and 1,503 credits.
    EXPECT_EQ(model->retranscribeSummary(std::vector<std::string>{"c3", "a1", "c3", "gone"}),
              "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,503\u00A0credits");
    // Ids without a row give the same line as an empty choice.
    EXPECT_EQ(model->retranscribeSummary(std::vector<std::string>{"gone", "lost"}),
              "0\u00A0recordings, 0.0\u00A0hours, about\u00A00\u00A0credits");

    // Durations near 2^64 from a manifest: a line, never an undefined conversion.
    use([](Settings& s) { s.transcription.engine = ModelProvider::elevenlabs; });
    // The highest price together with the longest durations, the worst case for turning the
    // product back into a whole number.
    model->liveBalance.set(dear);
    const std::string clamped = model->retranscribeSummary(std::vector<std::uint64_t>{longest, longest});
    EXPECT_THAT(clamped, StartsWith("2\u00A0recordings, "));
    // The cost stops at 2^64 - 1, the largest value of the type.
    EXPECT_THAT(clamped, HasSubstr(", about\u00A018,446,744,073,709,551,615\u00A0credits"));
    model->liveBalance.set(std::nullopt);
    // The usual price with the same durations. Just the ending is compared, since the point is
    // that a line comes out at all.
    EXPECT_THAT(model->retranscribeSummary(std::vector<std::uint64_t>{longest, longest}), HasSubstr("\u00A0credits"));
    use([](Settings& s) { s.transcription.engine = ModelProvider::local; });
    // The estimate in minutes is worked out separately from the credits, so it is tried with the
    // extreme durations too.
    EXPECT_THAT(model->retranscribeSummary(std::vector<std::uint64_t>{longest, longest}),
                HasSubstr("\u00A0minutes on this computer"));
}

TEST(AppModelCommandsWithoutSettings, EveryCommandIsInertAndTheQuestionsSaySo) {
    test::TempDir temp;
    test::ManualExecutor executor;
    test::FakeSeams seams;
    // Not valid JSON, so the model finds a settings file but gets no settings from it.
    test::writeFile(temp / "app" / "settings.json", "{ not json");
    AppModel model({{"HOME", (temp / "home").string()}, {"RUVEL_HOME", (temp / "app").string()}, {"LANG", "en_US"}},
                   seams.make(&executor));
    // The start-up has to come to its end even so, or the commands below would be tried too early.
    ASSERT_TRUE(executor.runUntil([&] { return model.startup().isDone(); }));

    model.deleteRecordings({"a1"});
    EXPECT_EQ(model.message.get(), "The settings cannot be read");
    // Cleared so that the next check sees the message of retranscribe and not the one left by the
    // deletion.
    model.message.set(std::nullopt);
    model.retranscribe({"a1"});
    EXPECT_EQ(model.message.get(), "The settings cannot be read");
    EXPECT_EQ(model.summaryUnavailableReason(), "The settings cannot be read");
    EXPECT_FALSE(model.canAskForSummary());
    // Without settings the cost is that of the hosted default.
    EXPECT_EQ(model.retranscribeSummary(std::vector<std::uint64_t>{minutes45, minutes45}),
              "2\u00A0recordings, 1.5\u00A0hours, about\u00A01,503\u00A0credits");

    model.syncNow();
    model.cancelJob(JobKind::sync);
    model.stopJob(JobKind::sync);
    model.cancelRetranscribe();
    model.openArchive();
    model.removeLegacyAgent();
    model.saveModelKey(ModelProvider::openai, "sk-key");
    model.loadModels({ModelProvider::openai, ModelCapability::text}, false);
    model.downloadSpeechModel("m");
    // Runs whatever the commands may have queued, so that a call made later would be in the log
    // before it is searched.
    executor.runPending();
    EXPECT_TRUE(seams.log
                    ->only({"sync", "cancel", "requestStop", "cancelRetranscribe", "openFolder", "run", "saveModelKey",
                            "models", "downloadSpeechModel"})
                    .empty());
    // The commands must not stop halfway either: a provider, a list or a download left here would
    // show work that never ends.
    EXPECT_FALSE(model.modelKeyJobProvider.get().has_value());
    EXPECT_TRUE(model.modelLists.get().empty());
    EXPECT_FALSE(model.speechDownload.get().has_value());
}

}  // namespace
}  // namespace ruvel
