/*
 * Checks the model's commands around settings: saving them, naming a library speaker, changing the
 * login item and running diagnostics. A command that changes something answers with no text on
 * success and with the text to show on refusal. Saves go through a coordinator, by default a fake
 * that can hold a call until the test releases it, so the state in between can be examined. What
 * follows a save, such as a new status snapshot, a re-render, a rescheduled sync or reloaded model
 * lists, is read from the shared call log and the model's observable fields. Two further fixtures
 * replace the start, one with a broken settings file and one with the program's own coordinator.
 */
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Config/SettingsStore.h"
#include "Shell/CoreCoordinator.h"
#include "Support/ModelListStates.h"
#include "Support/ModelOverArchive.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Answer = std::optional<std::string>;

// Model lists are kept per provider and capability. A new local server concerns the two local keys
// and must leave the openai one alone.
const ModelListKey localText{ModelProvider::local, ModelCapability::text};
const ModelListKey localSpeech{ModelProvider::local, ModelCapability::speech};
const ModelListKey openaiText{ModelProvider::openai, ModelCapability::text};

// A finished list holding one model with nothing but its id, enough to tell lists apart by
// equality.
ModelListState loaded(const std::string& id) {
    return {ModelListState::Loaded{{ModelInfo{id, std::nullopt, std::nullopt, std::nullopt}}}};
}

using test::loading;
using test::thrown;

// Lets a test start a command and look at its answer later. The outer optional stays empty until
// the task has ended; the inner one is the answer, empty on success. The target must outlive the
// task.
Task<void> into(Task<Answer> task, std::optional<Answer>* result) { *result = co_await std::move(task); }

// The model over the fakes with the real services, its scheduler on.
class AppModelSettings : public test::ModelOverArchive {
protected:
    void SetUp() override {
        Environment scheduled = environment();
        // The variable has to be set before the model is constructed, since the environment is
        // handed to the constructor.
        scheduled["RUVEL_SCHEDULER"] = "1";
        model = std::make_unique<AppModel>(scheduled, given());
        ASSERT_TRUE(executor.runUntil([&] { return model->startup().isDone(); }));
        // The scheduler's run at launch ends.
        settle();
    }

    // Runs a command of the model to its end; what it returned.
    Answer answer(Task<Answer> task) {
        std::optional<Answer> result;
        complete(into(std::move(task), &result));
        EXPECT_TRUE(result.has_value());
        // An empty answer means success, so a task that never finished is turned into a text
        // instead and cannot pass for one.
        return result.value_or(Answer("no answer"));
    }
    // Starts from the settings in force, so a test changes just the fields it is about. It needs a
    // loaded config and cannot be used when the settings were unreadable.
    Answer save(const std::function<void(Settings&)>& change) {
        Settings settings = model->config.get()->settings;
        change(settings);
        return answer(model->saveSettings(settings));
    }

    // A second archive location inside the test's temporary folder, used for moving the data
    // directory.
    fs::path elsewhere() const { return archive.temp / "Elsewhere"; }
};

// One row of the table: the settings to start from, the change to save, and which of the two
// costly consequences must follow.
struct Consequence {
    const char* name;
    std::function<void(Settings&)> before;
    // The folder comes in as an argument because the rows are built before any fixture, and so
    // before its temporary folder exists.
    std::function<void(Settings&, const fs::path& elsewhere)> change;
    // Whether the save must start exactly one re-render of the transcripts.
    bool rerendered;
    // Whether the scheduler must be set up again with a new interval.
    bool restarted;
};

class SaveConsequences : public AppModelSettings, public testing::WithParamInterface<Consequence> {};

TEST_P(SaveConsequences, FollowTheSave) {
    const Consequence& row = GetParam();
    // Puts the starting settings in force first; the baselines below are taken afterwards, so they
    // measure the save under test alone.
    use(row.before);
    // None of the rows touches the local server, so both lists and their generations have to come
    // through unchanged.
    const std::map<ModelListKey, ModelListState> lists{{openaiText, loaded("gpt")}, {localText, loaded("llama")}};
    model->modelLists.set(lists);
    const std::map<ModelListKey, std::int64_t> generations = model->modelListGeneration;
    const std::int64_t fires = model->services().schedulerFires.get();
    const std::size_t snapshots = seams.log->count("snapshot");
    model->message.set("earlier");

    Settings wanted = model->config.get()->settings;
    row.change(wanted, elsewhere());
    EXPECT_EQ(answer(model->saveSettings(wanted)), std::nullopt);
    settle();

    EXPECT_EQ(model->config.get()->settings, wanted);
    // Compares the complete list of render calls, so a second render or another origin would fail
    // as well.
    EXPECT_EQ(seams.log->only({"renderTranscripts"}), row.rerendered
                                                          ? std::vector<std::string>{"renderTranscripts(origin: user)"}
                                                          : std::vector<std::string>{});
    AppServices& services = model->services();
    // The interval is in seconds: 30 minutes give 1800, the initial 15 give 900.
    EXPECT_EQ(services.schedulerInterval.get(), row.restarted ? 1800.0 : 900.0);
    ASSERT_TRUE(services.scheduler().configuration());
    // The scheduler set up at launch runs at its start; one set up again after a save does not, so
    // changing the interval does not set off a sync. The unchanged fire count confirms it.
    EXPECT_EQ(services.scheduler().configuration()->runAtStart, !row.restarted);
    EXPECT_EQ(services.schedulerFires.get(), fires);
    // The status is read again after each successful save, even one that changed nothing.
    EXPECT_GT(seams.log->count("snapshot"), snapshots);
    EXPECT_EQ(model->modelLists.get(), lists);
    EXPECT_EQ(model->modelListGeneration, generations);
    // A save sets no message; a finished re-render without a problem neither.
    EXPECT_EQ(model->message.get(), "earlier");
}

void nothing(Settings&) {}

// One global name, which is what makes transcripts depend on the settings.
void named(Settings& settings) { settings.transcription.speakerNames = {{"spk_1", "Ada"}}; }

// Transcripts are rendered again when the global names change, including the removal of the last
// one, and when the archive moves while names exist. The last two rows make the same change and
// differ only in their starting names, which decides between a render and none.
INSTANTIATE_TEST_SUITE_P(
    AppModelSettings, SaveConsequences,
    testing::Values(
        Consequence{"Unchanged", nothing, [](Settings&, const fs::path&) {}, false, false},
        Consequence{"IntervalFrom15To30", nothing, [](Settings& s, const fs::path&) { s.intervalMinutes = 30; }, false,
                    true},
        Consequence{"FirstGlobalName", nothing, [](Settings& s, const fs::path&) { named(s); }, true, false},
        Consequence{"LastGlobalNameRemoved", named,
                    [](Settings& s, const fs::path&) { s.transcription.speakerNames.clear(); }, true, false},
        Consequence{"NewArchiveWhileNamesExist", named,
                    [](Settings& s, const fs::path& elsewhere) { s.dataDir = elsewhere.string(); }, true, false},
        Consequence{"NewArchiveWithoutNames", nothing,
                    [](Settings& s, const fs::path& elsewhere) { s.dataDir = elsewhere.string(); }, false, false}),
    [](const testing::TestParamInfo<Consequence>& row) { return std::string(row.param.name); });

TEST_F(AppModelSettings, ANewLocalServerReloadsTheLocalListsShownAtOnce) {
    use();
    model->modelLists.set({{localText, loaded("llama")}, {openaiText, loaded("gpt")}});
    // Reading through operator[] gives 0 for a key that has no generation yet, so the difference
    // below works either way.
    const std::int64_t generation = model->modelListGeneration[localText];
    // Keeps the new list from arriving, so that the loading state can be seen after the save has
    // returned.
    seams.coordinator->hold("models");

    Settings wanted = model->config.get()->settings;
    wanted.processing.localBase = "http://127.0.0.1:9999/v1";
    EXPECT_EQ(answer(model->saveSettings(wanted)), std::nullopt);

    // Dropped and loading again as the save returns; the list never shown stays absent.
    EXPECT_EQ(model->modelLists.get().at(localText), loading());
    EXPECT_FALSE(model->modelLists.get().contains(localSpeech));
    EXPECT_EQ(model->modelLists.get().at(openaiText), loaded("gpt"));
    // Two raises: one for dropping the old list, one for the load begun after it.
    EXPECT_EQ(model->modelListGeneration[localText], generation + 2);
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    ASSERT_TRUE(seams.coordinator->release("models", std::vector<ModelInfo>{{"qwen", {}, {}, {}}}));
    ASSERT_TRUE(executor.runUntil([&] { return model->modelLists.get().at(localText) == loaded("qwen"); }));
    // One request only: the speech list was never shown, so it is not fetched although it belongs
    // to the same server.
    EXPECT_EQ(seams.log->only({"models"}), std::vector<std::string>{"models(local, text)"});
}

// A refusal must leave no trace: config, status, model lists, interval, transcripts and message
// are each compared with their state before the save.
TEST_F(AppModelSettings, ARejectedSaveReturnsItsTextAndChangesNothing) {
    struct Case {
        const char* name;
        SettingsChangeError error;
        std::string text;
    };
    // The text of an invalid setting is passed on as it is; the other two errors carry no sentence
    // of their own and get one.
    const Case cases[] = {
        {"protected", SettingsChangeError::protectedLocation("Desktop"),
         "The archive folder cannot be inside Desktop; choose another folder"},
        {"invalid", SettingsChangeError::invalid("interval_minutes must be at least 1"),
         "interval_minutes must be at least 1"},
        {"cannot write", SettingsChangeError::cannotWrite(), "The settings could not be saved"},
    };
    use();
    model->modelLists.set({{localText, loaded("llama")}});
    model->message.set("earlier");
    // Set once for all rows: each row's save waits here until the test lets it fail.
    seams.coordinator->hold("saveSettings");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<Config> before = model->config.get();
        const std::optional<Snapshot> status = model->snapshot.get();
        const std::map<ModelListKey, std::int64_t> generations = model->modelListGeneration;
        const std::size_t snapshots = seams.log->count("snapshot");

        // A new archive, a new interval and a name: none of them reaches anything.
        Settings wanted = before->settings;
        wanted.dataDir = elsewhere().string();
        wanted.intervalMinutes = 30;
        named(wanted);
        std::optional<Answer> result;
        auto handle = spawn(executor, into(model->saveSettings(wanted), &result));
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
        // Makes the waiting call end with the row's error instead of a result.
        ASSERT_TRUE(seams.coordinator->release("saveSettings", thrown(row.error)));
        ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
        // Gives consequences started behind the save's back time to show before the checks say
        // there were none.
        settle();

        EXPECT_EQ(result, Answer(row.text));
        EXPECT_EQ(model->config.get(), before);
        EXPECT_EQ(model->snapshot.get(), status);
        EXPECT_EQ(seams.log->count("snapshot"), snapshots);
        EXPECT_EQ(model->modelLists.get().at(localText), loaded("llama"));
        EXPECT_EQ(model->modelListGeneration, generations);
        EXPECT_EQ(model->services().schedulerInterval.get(), 900.0);
        EXPECT_EQ(seams.log->count("renderTranscripts"), 0u);
        EXPECT_EQ(model->message.get(), "earlier");
    }
}

// The save succeeds in every row; only the later end of the re-render differs, and with it whether
// the user, the log or nobody is told.
TEST_F(AppModelSettings, TheRerenderSaysWhatBecameOfIt) {
    struct Case {
        const char* name;
        std::optional<JobProblem> problem;
        Answer message;
        bool logged;
    };
    // Only the locked case replaces the message. A refusal because of a running sync goes to the
    // log, since the next sync renders anyway; a cancelled or finished job says nothing.
    const Case cases[] = {
        {"refused while a sync runs", JobProblem::busy(JobKind::sync), "earlier", true},
        {"locked", JobProblem(JobProblem::Kind::locked),
         "Speaker names saved; the transcripts could not be updated yet", false},
        {"cancelled", JobProblem(JobProblem::Kind::cancelled), "earlier", false},
        {"done", std::nullopt, "earlier", false},
    };
    const std::string line = "speaker names saved; the next sync renders the transcripts";
    use();
    seams.coordinator->hold("renderTranscripts");
    // Gives each row a name not used before ("1", "2" and so on); saving equal settings would
    // start no re-render to wait for.
    int name = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        model->message.set("earlier");
        const std::size_t snapshots = seams.log->count("snapshot");
        // The save returns its success while the re-render is still held, so the command does not
        // wait for that job.
        EXPECT_EQ(save([&](Settings& s) {
                      s.transcription.speakerNames = {{"spk_1", std::to_string(++name)}};
                  }),
                  std::nullopt);
        const std::size_t savedSnapshots = seams.log->count("snapshot");
        EXPECT_EQ(savedSnapshots, snapshots + 1);
        // Counted after the save, so an equal line left by an earlier row is not mistaken for a
        // new one.
        const std::size_t lines = logs.lines("app").size();
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
        ASSERT_TRUE(seams.coordinator->release(
            "renderTranscripts", JobReport::ending(JobKind::renderTranscripts, JobOrigin::user, row.problem)));
        settle();

        EXPECT_EQ(model->message.get(), row.message);
        const std::vector<std::string> written = logs.lines("app");
        EXPECT_EQ(written.size() > lines && written.back() == line, row.logged);
        // Only a report that reaches the sink reads the status again.
        EXPECT_EQ(seams.log->count("snapshot"), savedSnapshots + (row.logged ? 0 : 1));
    }
}

TEST_F(AppModelSettings, ALibrarySpeakerNamedDuringASyncIsSavedCleanAndShownAtOnce) {
    add("2025-03-14_0930", "a1");
    use();
    open("a1");
    ASSERT_TRUE(model->detail.get());
    const std::int64_t detailGeneration = model->detailGeneration;
    // The fake now refuses jobs as if a sync were running, so the re-render that follows the
    // naming cannot take place.
    seams.coordinator->jobProblem = JobProblem::busy(JobKind::sync);
    model->message.set("earlier");

    EXPECT_EQ(answer(model->nameLibrarySpeaker("spk_1", "  Ada \n  Lovelace ")), std::nullopt);
    settle();

    // The name is cleaned before it is stored: the ends are trimmed and the space, line break and
    // two spaces in the middle become one space.
    const std::map<std::string, std::string> names{{"spk_1", "Ada Lovelace"}};
    EXPECT_EQ(seams.coordinator->configAnswer.settings.transcription.speakerNames, names);
    EXPECT_EQ(model->config.get()->settings.transcription.speakerNames, names);
    EXPECT_EQ(seams.log->count("renderTranscripts"), 1u);
    EXPECT_EQ(logs.lines("app").back(), "speaker names saved; the next sync renders the transcripts");
    EXPECT_EQ(model->message.get(), "earlier");
    // One more detail load for the open page. It shows the new name at once although the
    // transcripts have not been rendered.
    EXPECT_EQ(model->detailGeneration, detailGeneration + 1);
    EXPECT_TRUE(model->detail.get());

    // A name that cleans to nothing removes the speaker's.
    seams.coordinator->jobProblem = std::nullopt;
    // Space, tab, space cleans to an empty name, which erases the entry rather than storing an
    // empty string.
    EXPECT_EQ(answer(model->nameLibrarySpeaker("spk_1", " \t ")), std::nullopt);
    EXPECT_TRUE(model->config.get()->settings.transcription.speakerNames.empty());
}

// The login item comes first, so when the system refuses it no setting is saved that would claim
// otherwise.
TEST_F(AppModelSettings, TheLoginItemChangesBeforeTheSettingAndAloneWhenRefused) {
    use();
    seams.loginItem->failure = FileSystemError("create the autostart entry", EACCES);
    const std::size_t reads = seams.log->count("loginItemStatus");
    EXPECT_EQ(answer(model->setStartAtLogin(true)), "The login item could not be changed");
    // The status is read again even after a failure, so the page shows what the system really has.
    EXPECT_GT(seams.log->count("loginItemStatus"), reads);
    EXPECT_EQ(seams.log->count("saveSettings"), 0u);
    EXPECT_FALSE(model->config.get()->settings.startAtLogin);

    seams.loginItem->failure.reset();
    EXPECT_EQ(answer(model->setStartAtLogin(true)), std::nullopt);
    EXPECT_EQ(seams.loginItem->current, LoginItem::Status::enabled);
    EXPECT_EQ(model->services().loginItemStatus.get(), LoginItem::Status::enabled);
    EXPECT_TRUE(model->config.get()->settings.startAtLogin);

    // The item changes, the save fails: the item stays changed, as read again, and the setting as it was.
    seams.coordinator->hold("saveSettings");
    std::optional<Answer> result;
    auto handle = spawn(executor, into(model->setStartAtLogin(false), &result));
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    // The save is still held at this point, which proves that the item was changed before it.
    EXPECT_EQ(model->services().loginItemStatus.get(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(seams.coordinator->release("saveSettings", thrown(SettingsChangeError::cannotWrite())));
    ASSERT_TRUE(executor.runUntil([&] { return handle.isDone(); }));
    EXPECT_EQ(result, Answer("The settings could not be saved"));
    // Item and setting now disagree: the item is off while the setting still says on. The change
    // is not rolled back when the save fails.
    EXPECT_EQ(seams.loginItem->current, LoginItem::Status::notRegistered);
    EXPECT_TRUE(model->config.get()->settings.startAtLogin);
}

TEST_F(AppModelSettings, OneDiagnosticRunAtATimeWithWhatOnlyTheAppKnows) {
    struct Case {
        NotificationPermission permission;
        // Empty when the system gives no clear yes or no, as with a permission not yet asked for
        // and one that is unavailable.
        std::optional<bool> allowed;
        LoginItem::Status status;
        LoginItemState state;
    };
    const Case cases[] = {
        {NotificationPermission::allowed, true, LoginItem::Status::enabled, LoginItemState::enabled},
        {NotificationPermission::denied, false, LoginItem::Status::notRegistered, LoginItemState::notRegistered},
        {NotificationPermission::notDetermined, std::nullopt, LoginItem::Status::requiresApproval,
         LoginItemState::requiresApproval},
        {NotificationPermission::unavailable, std::nullopt, LoginItem::Status::notFound, LoginItemState::notFound},
    };
    CapturePermissions permissions;
    permissions.microphone = PermissionState::allowed;
    permissions.systemAudio = PermissionState::denied;
    // The permissions come from the recorder and must turn up unchanged in the facts given to the
    // coordinator.
    seams.recorder->permissionsValue.set(permissions);
    seams.coordinator->hold("diagnostics");
    for (const Case& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.permission));
        seams.notifications->current = row.permission;
        seams.loginItem->current = row.status;
        // Counts from earlier rows stay in the log, so each row compares with its own starting
        // point.
        const std::size_t calls = seams.log->count("diagnostics");
        const std::size_t refreshes = seams.log->count("refreshPermissions");

        auto first = spawn(executor, model->runDiagnostics());
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
        EXPECT_TRUE(model->diagnosticsRunning.get());
        // A second run asked for while the first waits ends without doing anything, and must not
        // clear the running flag on its way out.
        auto second = spawn(executor, model->runDiagnostics());
        ASSERT_TRUE(executor.runUntil([&] { return second.isDone(); }));
        EXPECT_TRUE(model->diagnosticsRunning.get());

        // An empty optional compared with true is false, so only the first row puts true here.
        const std::vector<DiagnosticCheck> checks{
            {DiagnosticCheck::Kind::notifications, row.allowed == true, "checked", std::nullopt}};
        ASSERT_TRUE(seams.coordinator->release("diagnostics", checks));
        ASSERT_TRUE(executor.runUntil([&] { return first.isDone(); }));
        EXPECT_EQ(model->diagnostics.get(), checks);
        EXPECT_FALSE(model->diagnosticsRunning.get());
        // Two runs were asked for, but just one reached the coordinator and refreshed the
        // permissions.
        EXPECT_EQ(seams.log->count("diagnostics"), calls + 1);
        EXPECT_EQ(seams.log->count("refreshPermissions"), refreshes + 1);
        EXPECT_EQ(seams.coordinator->diagnosticsGiven(),
                  (AppFacts{row.allowed, false, row.state, std::nullopt, permissions}));
    }
}

// Settings that cannot be read at start: nothing to save, and no checks to run.
class UnreadableSettings : public AppModelSettings {
protected:
    // Does not call the base SetUp, so the scheduler stays off. The unfinished JSON has to be
    // written before the model is made, which reads it then.
    void SetUp() override {
        AppSeams bundle = seams.make(&executor);
        test::writeFile(appFolder() / "settings.json", "{");
        make(std::move(bundle));
    }
};

// Through the program's own coordinator over a temporary application folder.
class RealCoordinator : public AppModelSettings {
protected:
    void SetUp() override {
        AppSeams bundle = given();
        // Replaces the fake's factory, so saves are checked and written by CoreCoordinator itself.
        bundle.makeCoordinator = [](Config config, SyncCoordinator::Dependencies dependencies) {
            return std::make_unique<CoreCoordinator>(std::move(config), std::move(dependencies));
        };
        make(std::move(bundle));
    }

    // Reads the file from disk again, so a test compares what was written and not what the model
    // remembers.
    Settings stored() const { return SettingsStore::read(appFolder() / "settings.json", true).value(); }
};

TEST_F(RealCoordinator, StoresTheCleanedNameAndRefusesWhatItMust) {
    EXPECT_EQ(answer(model->nameLibrarySpeaker("spk_1", "  Ada \n  Lovelace ")), std::nullopt);
    settle();
    const std::map<std::string, std::string> names{{"spk_1", "Ada Lovelace"}};
    EXPECT_EQ(stored().transcription.speakerNames, names);
    EXPECT_EQ(model->config.get()->settings.transcription.speakerNames, names);

    const Settings kept = stored();
    const std::optional<Config> before = model->config.get();
    Settings zero = kept;
    zero.intervalMinutes = 0;
    std::string invalid;
    // Takes the expected text from the validation itself instead of repeating its wording. The
    // assertion below makes sure that an interval of 0 was in fact refused.
    try {
        zero.validate(home());
    } catch (const SettingsError& error) {
        invalid = error.description();
    }
    ASSERT_FALSE(invalid.empty());
    EXPECT_EQ(save([&](Settings& s) { s.dataDir = (home() / "Desktop" / "Plaud").string(); }),
              "The archive folder cannot be inside Desktop; choose another folder");
    EXPECT_EQ(answer(model->saveSettings(zero)), invalid);
    // After both refusals the file and the model's config must each be as before.
    EXPECT_EQ(stored(), kept);
    EXPECT_EQ(model->config.get(), before);

    // A folder where the file should be: the file cannot be replaced.
    fs::remove(appFolder() / "settings.json");
    fs::create_directory(appFolder() / "settings.json");
    EXPECT_EQ(save([](Settings& s) { s.intervalMinutes = 30; }), "The settings could not be saved");
    // The model keeps its old interval when the file cannot be written, so it never shows a
    // setting that was not stored.
    EXPECT_EQ(model->config.get(), before);
}

TEST_F(UnreadableSettings, LeaveOnlyTheLoginItemToChange) {
    const std::string error = model->configError().value_or("none");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix and leaves the rest of the text open.
    EXPECT_EQ(error.rfind("The settings cannot be read: ", 0), 0u) << error;

    // Built from the defaults, because there is no config to copy from.
    Settings settings;
    settings.intervalMinutes = 30;
    EXPECT_EQ(answer(model->saveSettings(settings)), error);
    EXPECT_EQ(answer(model->nameLibrarySpeaker("spk_1", "Ada")), error);
    // Succeeds although there is no setting to store the choice in; changing the login item alone
    // counts as success.
    EXPECT_EQ(answer(model->setStartAtLogin(true)), std::nullopt);
    EXPECT_EQ(seams.loginItem->current, LoginItem::Status::enabled);
    // The run ends without checks and with the running flag down, so the page is not left waiting.
    complete(model->runDiagnostics());
    EXPECT_FALSE(model->diagnosticsRunning.get());
    EXPECT_TRUE(model->diagnostics.get().empty());
    EXPECT_FALSE(model->config.get().has_value());
}

}  // namespace
}  // namespace ruvel
