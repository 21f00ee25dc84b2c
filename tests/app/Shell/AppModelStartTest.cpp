/*
 * Builds an application model over fakes and checks what its start-up does, and in which order,
 * for different settings files, sessions and keys. make() loads the settings and creates the
 * coordinator at once, but the start-up waits until startUp() or another call runs the manual
 * executor. Between the two a test adjusts the answers of the fakes, which exist only after
 * make(). The fakes write their calls to one shared log, and the tests compare extracts of it. The
 * stream tests finish the start-up first, then send values into the coordinator's channels and
 * watch the model change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Config/SettingsStore.h"
#include "Shell/AppModel.h"
#include "Support/FakeSeams.h"
#include "Support/LogCapture.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::FakeSeams;

// Both none and missingNamed leave the file unwritten, but they end differently. With none the
// model falls back to the defaults; with missingNamed the environment names a file that does not
// exist, and that is a configuration error.
enum class SettingsFile { valid, none, invalid, missingNamed };
enum class Session { valid, accessExpired, expired, notLoggedIn, unreadable };

// The times are constants, so two calls for the same session give equal states. The table test
// needs this: it compares the snapshot's session with the result of a second call.
SessionState sessionState(Session session) {
    const Timestamp later(4'000'000'000, 0);
    const Timestamp earlier(1'000'000'000, 0);
    switch (session) {
    case Session::valid: return {SessionState::Valid{later, later, earlier}};
    case Session::accessExpired: return {SessionState::AccessExpired{later, earlier}};
    case Session::expired: return {SessionState::Expired{earlier}};
    case Session::notLoggedIn: return {SessionState::NotLoggedIn{}};
    case Session::unreadable: return {SessionState::Unreadable{}};
    }
    // Reached only for a value outside the enumeration. The switch has no default case, so a
    // compiler can warn when a new enumerator gets no branch.
    return {};
}

// A model over fakes and a manual executor, with its own application folder.
class AppModelStart : public testing::Test {
protected:
    test::TempDir temp;
    test::LogCapture logs;
    test::ManualExecutor executor;
    FakeSeams seams;
    // Declared last and so destroyed first: the model goes while the executor, the fakes and the
    // temporary folder it was built with still exist.
    std::unique_ptr<AppModel> model;

    std::filesystem::path appFolder() const { return temp / "app"; }

    // HOME and RUVEL_HOME both lead into the temporary folder, so the settings and state of the
    // user who runs the tests stay out of play.
    Environment environment(SettingsFile file) const {
        Environment env{{"HOME", (temp / "home").string()},
                        {"RUVEL_HOME", appFolder().string()},
                        // Asks for the notification permission in spite of RUVEL_HOME.
                        {"RUVEL_DEBUG", "1"}};
        // An explicit name makes the file mandatory. In the other cases the model looks for
        // settings.json in the application folder and accepts its absence.
        if (file == SettingsFile::missingNamed) env["RUVEL_CONFIG"] = (temp / "absent.json").string();
        return env;
    }

    // Creates the application folder in all four cases, also when no file follows. The arguments
    // transcription and engine count only for SettingsFile::valid; the other cases ignore them.
    void writeSettings(SettingsFile file, bool transcription, ModelProvider engine) const {
        std::filesystem::create_directories(appFolder());
        if (file == SettingsFile::invalid) test::writeFile(appFolder() / "settings.json", "{ not json");
        if (file != SettingsFile::valid) return;
        Settings settings;
        settings.transcription.enabled = transcription;
        settings.transcription.engine = engine;
        SettingsStore::write(settings, appFolder() / "settings.json", temp / "home");
    }

    // The reference stays good until model is reset or make() is called again. An assignment
    // builds the new model before it destroys the old one, so the tests that loop reset model
    // themselves at the end of each round.
    AppModel& make(const Environment& env) {
        model = std::make_unique<AppModel>(env, seams.make(&executor));
        model->openWindowAction = seams.windowOpener();
        return *model;
    }

    // A failed ASSERT leaves this helper, not the test that called it: the failure is recorded and
    // the caller goes on with an unfinished start-up.
    void startUp() {
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
    }

    // The calls that show the start-up's steps, in order.
    std::vector<std::string> steps() const {
        // The filter goes by the call's name and keeps the arguments, as in "openWindow(main)". A
        // call that is not named here, such as sync or deliver, never shows up in the steps, so a
        // new step of the start-up has to be added to be checked.
        return seams.log->only({"runningJobs", "progressUpdates", "followUpReports", "permission",
                                "requestAuthorization", "recoverAtLaunch", "snapshot", "openWindow", "nickname",
                                "liveBalance"});
    }
};

// The scheduler's runs are the model's background syncs, the first at launch.
TEST_F(AppModelStart, TheSchedulerStartsABackgroundSyncAtLaunch) {
    writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
    Environment env = environment(SettingsFile::valid);
    // Turns the scheduler on although environment() sets RUVEL_HOME, which would otherwise keep it
    // off.
    env["RUVEL_SCHEDULER"] = "1";
    make(env);
    // Waits for the log entry and not for startUp(), because the sync comes from the scheduler and
    // need not be over when the start-up is.
    EXPECT_TRUE(executor.runUntil([&] { return seams.log->count("sync") == 1; }));
    EXPECT_EQ(seams.log->only({"sync"}), std::vector<std::string>{"sync(full: false, origin: background)"});
}

TEST_F(AppModelStart, BeforeTheStartUpEveryMemberHoldsItsInitialValue) {
    writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
    AppModel& app = make(environment(SettingsFile::valid));
    // The constructor has already read the settings, so config holds a value here although the
    // executor has not run.
    EXPECT_EQ(app.config.get(), app.coordinator()->config());
    EXPECT_FALSE(app.snapshot.get());
    EXPECT_TRUE(app.warnings.get().empty());
    EXPECT_FALSE(app.running.get());
    EXPECT_FALSE(app.progress.get());
    EXPECT_FALSE(app.nickname.get());
    EXPECT_FALSE(app.liveBalance.get());
    EXPECT_FALSE(app.balanceRefreshing.get());
    EXPECT_FALSE(app.speechModel.get());
    EXPECT_FALSE(app.speechDownload.get());
    EXPECT_FALSE(app.speechModelError.get());
    EXPECT_FALSE(app.speechDownloadTask);
    EXPECT_TRUE(app.diagnostics.get().empty());
    EXPECT_FALSE(app.diagnosticsRunning.get());
    EXPECT_FALSE(app.message.get());
    EXPECT_TRUE(app.editingModelKeys.get().empty());
    EXPECT_FALSE(app.keyFieldRequest.get());
    EXPECT_FALSE(app.modelKeyJobProvider.get());
    EXPECT_TRUE(app.modelLists.get().empty());
    EXPECT_TRUE(app.modelListGeneration.empty());
    EXPECT_FALSE(app.openMainPending);
    EXPECT_EQ(app.pane.get(), MainPane::overview);
    EXPECT_EQ(app.settingsDraft.get(), SettingsDraft());
    EXPECT_FALSE(app.recordingsLoading.get());
    EXPECT_FALSE(app.recordingsLoadedAt.get());
    EXPECT_FALSE(app.recordingsUnreadable.get());
    EXPECT_FALSE(app.recordingsVisible);
    EXPECT_EQ(app.recordingsGeneration, 0);
    EXPECT_FALSE(app.progressReload);
    EXPECT_FALSE(app.reloadedFor);
    EXPECT_TRUE(app.retranscribeIDs.empty());
    EXPECT_FALSE(app.retranscribeNote.get());
    EXPECT_FALSE(app.openRecordingID.get());
    EXPECT_FALSE(app.detail.get());
    EXPECT_FALSE(app.detailError.get());
    EXPECT_EQ(app.detailGeneration, 0);
    // Nothing of the start-up has run yet: it waits for the executor.
    EXPECT_FALSE(app.startup().isDone());
    EXPECT_EQ(seams.log->count("recoverAtLaunch"), 0u);
}

// Two ways to fail: a file that is not JSON, and a named file that is absent. Both must end in the
// same inert model, which reports its error and still finishes its start-up.
TEST_F(AppModelStart, SettingsThatCannotBeReadLeaveTheModelInert) {
    for (const SettingsFile file : {SettingsFile::invalid, SettingsFile::missingNamed}) {
        SCOPED_TRACE(static_cast<int>(file));
        seams = FakeSeams();
        writeSettings(file, true, ModelProvider::elevenlabs);
        // The captured log lives through both rounds, unlike the fakes, so each round counts from
        // what it finds: the first expects one line more, and the second again one more.
        const std::size_t linesBefore = logs.lines("app").size();
        AppModel& app = make(environment(file));
        startUp();

        ASSERT_TRUE(app.configError().has_value());
        // rfind with position 0 can match only at the very start, so this tests the prefix and
        // leaves the reason after it open.
        EXPECT_EQ(app.configError()->rfind("The settings cannot be read: ", 0), 0u) << *app.configError();
        // With no coordinator there are no streams either, which is why the three subscriptions
        // that begin a normal start-up are missing from the steps below.
        EXPECT_EQ(app.coordinator(), nullptr);
        EXPECT_EQ(seams.recorderCoordinator, nullptr);
        EXPECT_FALSE(app.config.get().has_value());
        const std::vector<std::string> lines = logs.lines("app");
        ASSERT_EQ(lines.size(), linesBefore + 1);
        // The reason is shown in configError() but masked in the log, since it may contain a path
        // or a part of the settings.
        EXPECT_EQ(lines.back(), "cannot load the configuration: <private>");
        // Asks for the permission and recovers, but opens nothing and reads nothing.
        EXPECT_EQ(steps(), (std::vector<std::string>{"permission", "requestAuthorization", "recoverAtLaunch"}));
        EXPECT_FALSE(app.openMainPending);
        EXPECT_FALSE(app.snapshot.get().has_value());
        EXPECT_FALSE(app.services().legacy().has_value());
        // The model has to go before the next round replaces the fakes it was built over.
        model.reset();
    }
}

TEST_F(AppModelStart, TheStartUpRunsItsStepsInOrderForEachSessionAndKey) {
    struct Case {
        const char* name;
        SettingsFile file;
        Session session;
        bool transcription;
        ModelProvider engine;
        KeyPresence elevenLabsKey;
        bool window;
        bool nickname;
        bool balance;
    };
    // The last three flags follow separate rules. The window opens when a login is needed: not
    // logged in, expired or unreadable. The nickname is fetched for a valid session and also when
    // just the access has expired. The balance ignores the session: it needs transcription on,
    // ElevenLabs as the engine and a key that was found, so "session expired" opens the window and
    // still reads the balance.
    const Case cases[] = {
        {"no settings file: the defaults", SettingsFile::none, Session::notLoggedIn, true, ModelProvider::elevenlabs,
         KeyPresence::missing, true, false, false},
        {"not logged in", SettingsFile::valid, Session::notLoggedIn, true, ModelProvider::elevenlabs,
         KeyPresence::missing, true, false, false},
        {"logged in, key from the environment", SettingsFile::valid, Session::valid, true, ModelProvider::elevenlabs,
         KeyPresence::environment, false, true, true},
        {"access expired, key from its file", SettingsFile::valid, Session::accessExpired, true,
         ModelProvider::elevenlabs, KeyPresence::file, false, true, true},
        {"session expired", SettingsFile::valid, Session::expired, true, ModelProvider::elevenlabs, KeyPresence::file,
         true, false, true},
        {"token file unreadable", SettingsFile::valid, Session::unreadable, true, ModelProvider::elevenlabs,
         KeyPresence::missing, true, false, false},
        {"key missing", SettingsFile::valid, Session::valid, true, ModelProvider::elevenlabs, KeyPresence::missing,
         false, true, false},
        {"key unreadable", SettingsFile::valid, Session::valid, true, ModelProvider::elevenlabs,
         KeyPresence::unreadable, false, true, false},
        {"transcription off", SettingsFile::valid, Session::valid, false, ModelProvider::elevenlabs,
         KeyPresence::environment, false, true, false},
        {"another engine", SettingsFile::valid, Session::valid, true, ModelProvider::openai, KeyPresence::environment,
         false, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        seams = FakeSeams();
        // Removes the settings of the row before; otherwise a row with SettingsFile::none could
        // find a file and would not test the defaults.
        std::filesystem::remove_all(appFolder());
        writeSettings(row.file, row.transcription, row.engine);
        AppModel& app = make(environment(row.file));
        ASSERT_NE(seams.coordinator, nullptr);
        EXPECT_EQ(app.coordinator(), seams.coordinator);
        EXPECT_EQ(seams.recorderCoordinator, seams.coordinator);
        EXPECT_FALSE(app.configError().has_value());
        // These answers fit only here: make() has just created the coordinator fake, and startUp()
        // will read the snapshot and the nickname from it.
        seams.coordinator->snapshotAnswer.session = sessionState(row.session);
        seams.coordinator->snapshotAnswer.modelKeys[ModelProvider::elevenlabs] = row.elevenLabsKey;
        seams.coordinator->nicknameAnswer = "Ann";
        startUp();

        // Each refresh reads the permission again before the snapshot.
        std::vector<std::string> expected{"runningJobs",          "progressUpdates", "followUpReports", "permission",
                                          "requestAuthorization", "recoverAtLaunch", "permission",      "snapshot"};
        if (row.window) expected.push_back("openWindow(main)");
        if (row.nickname) expected.push_back("nickname");
        // Reading the balance ends with one more refresh, hence the second pair of permission and
        // snapshot. For "logged in, key from the environment" the list is the eight common steps,
        // then nickname, liveBalance, permission and snapshot: twelve entries.
        if (row.balance) expected.insert(expected.end(), {"liveBalance", "permission", "snapshot"});
        EXPECT_EQ(steps(), expected);
        // The fake would answer "Ann" in every row, so an empty nickname shows that it was not
        // asked.
        EXPECT_EQ(app.nickname.get(), row.nickname ? std::optional<std::string>("Ann") : std::nullopt);
        EXPECT_EQ(app.pane.get(), MainPane::overview);
        EXPECT_EQ(app.snapshot.get()->session, sessionState(row.session));
        EXPECT_EQ(app.config.get()->settings.transcription.engine, row.engine);
        EXPECT_FALSE(app.balanceRefreshing.get());
        model.reset();
    }
}

// The session keeps the fake's default, for which the start-up wants the main window. With no
// action to open it, the wish is kept in openMainPending instead of being lost.
TEST_F(AppModelStart, WithoutAWindowActionTheMainWindowWaitsForIt) {
    writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
    AppModel& app = make(environment(SettingsFile::valid));
    app.openWindowAction = nullptr;
    // A pane other than the initial one, so that overview at the end proves the start-up chose it,
    // even though no window could open.
    app.pane.set(MainPane::settings);
    startUp();
    EXPECT_TRUE(app.openMainPending);
    EXPECT_EQ(app.pane.get(), MainPane::overview);
}

TEST_F(AppModelStart, TheCoordinatorGetsTheApplicationsDependencies) {
    writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
    Environment env = environment(SettingsFile::valid);
    // The desktop's Trash lies under XDG_DATA_HOME, so this keeps the deletion further down inside
    // the temporary folder.
    env["XDG_DATA_HOME"] = (temp / "data").string();
    AppModel& app = make(env);
    ASSERT_TRUE(seams.dependencies.has_value());
    const SyncCoordinator::Dependencies& deps = *seams.dependencies;
    EXPECT_NE(deps.api, nullptr);
    EXPECT_NE(deps.storage, nullptr);
    EXPECT_EQ(deps.scribe, nullptr);
    EXPECT_EQ(deps.models, nullptr);
    EXPECT_EQ(deps.hub, nullptr);
    EXPECT_EQ(deps.hubBase, SpeechModelDownloader::hub);
    EXPECT_EQ(deps.environment, env);
    EXPECT_EQ(deps.speech, nullptr);  // the fakes build no engine

    // A recording is queued for a transcription only when one can be made:
    // ElevenLabs needs its key, which the environment can give.
    const Config loaded = *app.config.get();
    EXPECT_FALSE(deps.canTranscribe(loaded));
    // Loads the same settings again with the key added to a copy of the environment. The key is
    // then the only difference between the two answers of canTranscribe.
    Config keyed = Config::load(temp / "home", [&] {
        Environment withKey = env;
        withKey["ELEVEN_LABS_API_KEY"] = "sk-test";
        return withKey;
    }());
    EXPECT_TRUE(deps.canTranscribe(keyed));
    keyed.settings.transcription.enabled = false;
    EXPECT_FALSE(deps.canTranscribe(keyed));

    // The old agent is asked through the runner of the services.
    EXPECT_FALSE(deps.legacyAgentPresent());
    // The count covers the whole log, so building the model and asking canTranscribe have not used
    // the runner.
    EXPECT_EQ(seams.log->count("run"), 1u);

    // Deleted recordings go to the Trash the model's environment names.
    const std::filesystem::path doomed = temp / "doomed";
    std::filesystem::create_directories(doomed);
    deps.trash.move(doomed);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "data" / "Trash" / "files" / "doomed"));

    // The sign-in page opens on the executor's thread, not the job's, and the
    // desktop's refusal reaches the login.
    seams.desktop->pageFailure = "xdg-open exited with status 3";
    std::vector<std::string> refusals;
    // Calls openBrowser from a second thread, as a job would. After the join the call has
    // returned, and an empty log proves that it only queued the page for the executor.
    std::thread job([&] {
        deps.openBrowser(
            "https://auth.example/sign-in?state=1", [&refusals](const std::string& why) { refusals.push_back(why); },
            {});
    });
    job.join();
    EXPECT_EQ(seams.log->count("openPage"), 0u);
    // This also lets the waiting start-up begin, so the checks that follow pick out single calls
    // and do not compare the whole log.
    executor.runPending();
    EXPECT_EQ(seams.log->only({"openPage"}),
              (std::vector<std::string>{"openPage(https://auth.example/sign-in?state=1)"}));
    EXPECT_EQ(refusals, std::vector<std::string>{"xdg-open exited with status 3"});

    // The recorder posts its notifications through the centre.
    ASSERT_TRUE(seams.recorderNotify);
    spawn(executor, seams.recorderNotify(NotificationKind{NotificationKind::SessionExpired{}}));
    executor.runPending();
    EXPECT_EQ(seams.log->count("deliver"), 1u);
}

TEST_F(AppModelStart, ARecoveredRecordingIsPostedAndFoldedIn) {
    writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
    AppModel& app = make(environment(SettingsFile::valid));
    JobReport recovered = JobReport::ending(JobKind::finishRecording, JobOrigin::user);
    recovered.notifications.push_back(NotificationKind{NotificationKind::RecordingEnded{RecordingEnd::deviceLost}});
    // Set after make(), which creates the recorder fake, and before startUp(), which asks it for a
    // recording to recover.
    seams.recorder->recovered = recovered;
    startUp();
    // Posted once although the origin is the user, then the status is read again.
    EXPECT_EQ(seams.log->only({"recoverAtLaunch", "deliver", "snapshot"}),
              (std::vector<std::string>{"recoverAtLaunch", "deliver(" + recovered.notifications[0].identifier() + ")",
                                        "snapshot", "snapshot"}));
    // The report ended without a problem, so it leaves no message in the window.
    EXPECT_FALSE(app.message.get().has_value());
}

// The streams of the coordinator, once the start-up has subscribed to them.
class AppModelStreams : public AppModelStart {
protected:
    // Each stream test starts with the calls of a whole start-up already in the log, so a count
    // has to be compared with one taken before the test's own sends.
    void SetUp() override {
        writeSettings(SettingsFile::valid, true, ModelProvider::elevenlabs);
        make(environment(SettingsFile::valid));
        startUp();
    }
};

// Four sends give three notifications, because the second sync equals the value already held. The
// list does not begin with an empty value either: subscribing does not report the present state.
TEST_F(AppModelStreams, RunningJobsApplyInOrderAndAnEqualOneIsSilent) {
    std::vector<std::optional<JobKind>> seen;
    Observation watching = model->running.subscribe([&](const std::optional<JobKind>& kind) { seen.push_back(kind); });
    for (std::optional<JobKind> kind : {std::optional(JobKind::sync), std::optional(JobKind::sync),
                                        std::optional<JobKind>(), std::optional(JobKind::login)}) {
        seams.coordinator->runningJobsChannel.send(kind);
    }
    // login is sent last, so once it has arrived the values before it have been applied too.
    ASSERT_TRUE(executor.runUntil([&] { return model->running.get() == JobKind::login; }));
    EXPECT_EQ(seen, (std::vector<std::optional<JobKind>>{JobKind::sync, std::nullopt, JobKind::login}));
}

TEST_F(AppModelStreams, ProgressAppliesEveryStepInOrder) {
    std::vector<int> done;
    Observation watching = model->progress.subscribe([&](const std::optional<JobProgress>& progress) {
        if (progress && progress->step) done.push_back(progress->step->done);
    });
    // The forty steps all differ, so none may be swallowed as equal, and none may be merged with
    // its neighbour when they arrive quickly.
    for (int step = 1; step <= 40; ++step) {
        JobProgress progress{JobKind::sync, PassProgress{JobPhase::downloading, std::nullopt, step, 40, std::nullopt},
                             false};
        seams.coordinator->progressChannel.send(progress);
    }
    ASSERT_TRUE(executor.runUntil([&] { return done.size() == 40; }));
    for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], static_cast<int>(i) + 1);
}

TEST_F(AppModelStreams, AStepThatArrivesAfterTheModelWentIsDropped) {
    // Empties the queue first, so that the one entry counted below can come only from the send.
    executor.runPending();
    seams.coordinator->progressChannel.send(JobProgress{JobKind::sync, std::nullopt, false});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The value reaches the executor from another thread, so the test has to wait for it.
    // runUntil() would not do, as it would also run the step; this loop just watches the queue,
    // for at most ten seconds.
    while (executor.postedCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without a step in the queue the rest would pass and prove nothing.
    ASSERT_EQ(executor.postedCount(), 1u);
    // Destroys the model in the gap between the posting of the step and its execution.
    model.reset();
    // Applied to the model gone, the step would be a use after free, which the sanitizers stop at.
    executor.runPending();
}

TEST_F(AppModelStreams, FollowUpReportsAreFoldedInOneAfterTheOther) {
    const std::size_t snapshotsBefore = seams.log->count("snapshot");
    seams.coordinator->followUpChannel.send(
        JobReport::ending(JobKind::transcription, JobOrigin::user, JobProblem(JobProblem::Kind::locked)));
    seams.coordinator->followUpChannel.send(
        JobReport::ending(JobKind::transcription, JobOrigin::user, JobProblem(JobProblem::Kind::cancelled)));
    // Folding in a report ends with a new snapshot, so two more snapshots mean that both reports
    // have been dealt with.
    ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("snapshot") == snapshotsBefore + 2; }));
    // The cancelled report leaves the locked one's text.
    EXPECT_EQ(model->message.get(), JobProblem(JobProblem::Kind::locked).description());
}

}  // namespace
}  // namespace ruvel
