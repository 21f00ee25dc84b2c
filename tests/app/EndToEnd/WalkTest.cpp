// The walk a person takes through the program, in order: each step starts
// from where the one before left the program, and checks what the screen
// and the disk show. The views of the panel, the panes and the recording
// page come later; until then the steps read what those views would read,
// the application model.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "Config/SettingsStore.h"
#include "EndToEnd/World.h"
#include "Entry/AppHost.h"
#include "Plaud/TokenStore.h"
#include "Shell/AppModel.h"
#include "Support/BackgroundProcess.h"
#include "Support/OpusFiles.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::runUntil;
using test::walked;

bool idle() { return !walked().model.running.get().has_value(); }

// Runs `command` whenever no job runs, until `done` holds: the sync timer
// starts a job every few seconds, and a command refused because one runs
// only says so.
bool whenIdle(const std::function<void()>& command, const std::function<bool()>& done,
              std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (!runUntil(idle,
                      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()))) {
            return false;
        }
        command();
        if (runUntil(done, 5s)) return true;
    }
    return done();
}

// The recording folders of the archive (year and month folders hold them).
std::vector<fs::path> recordingFolders() {
    std::vector<fs::path> folders;
    const fs::path archive = walked().world.archive();
    // A folder the sync renames meanwhile ends the listing: the next look sees it whole.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(archive, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename() == ".manifest.json") folders.push_back(it->path().parent_path());
    }
    if (error) return {};
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool allHave(const std::vector<fs::path>& folders, std::string_view file) {
    return std::all_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return fs::exists(folder / file); });
}

Task<void> keep(Task<std::optional<std::string>> task, std::optional<std::optional<std::string>>* into) {
    *into = co_await std::move(task);
}

// 1. The first launch, without settings and without a session.
TEST(Walk, AFirstLaunchWithoutASessionOpensTheMainWindowOnTheOverview) {
    test::Walked& program = walked();
    ASSERT_TRUE(runUntil([&] { return program.model.startup().isDone(); }, 30s));
    ASSERT_TRUE(runUntil([&] { return program.host.window() && program.host.window()->isVisible(); }, 10s));
    EXPECT_EQ(program.model.pane.get(), MainPane::overview);
    EXPECT_EQ(program.host.window()->objectName(), "main");
    ASSERT_TRUE(program.model.snapshot.get().has_value());
    EXPECT_TRUE(std::holds_alternative<SessionState::NotLoggedIn>(program.model.snapshot.get()->session.value));
    EXPECT_FALSE(program.model.warnings.get().empty());
    EXPECT_FALSE(fs::exists(program.world.appFolder() / "tokens.json"));
}

// 2. Sign-in through the browser: the authorisation page sends it back to
// the program's callback, which takes the code and stores the session. A
// silent connection of the browser, there first, holds the callback server
// for its read limit; the sign-in still completes.
TEST(Walk, SigningInThroughTheBrowserStoresThePrivateSession) {
    test::Walked& program = walked();
    const fs::path tokens = program.world.appFolder() / "tokens.json";
    program.browser.connectsSilentlyFirst = true;
    ASSERT_TRUE(whenIdle([&] { program.model.logIn(); },
                         [&] { return fs::exists(tokens) || program.model.running.get() == JobKind::login; }, 20s));
    ASSERT_TRUE(runUntil([&] { return fs::exists(tokens) && idle(); }, 60s)) << test::readFile(program.browser.log());
    ASSERT_EQ(program.browser.opened().size(), 1u);
    EXPECT_TRUE(program.browser.holdsSilentConnection());
    EXPECT_EQ(program.browser.opened()[0].toString(QUrl::RemoveQuery).toStdString(), program.world.plaud.authURL());
    program.browser.stop();

    EXPECT_EQ(test::modeOf(tokens), 0600u);
    EXPECT_EQ(TokenStore(tokens).load()->accessToken, "access-2");
    ASSERT_TRUE(runUntil([&] { return program.model.nickname.get() == "Ann"; }, 10s));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& snapshot = program.model.snapshot.get();
            return snapshot && std::holds_alternative<SessionState::Valid>(snapshot->session.value);
        },
        10s));
    EXPECT_EQ(program.world.plaud.requests("POST", test::FakePlaud::tokenPath).size(), 1u);
}

// 3. The ElevenLabs key, and the local server's model for cleanup and
// summary, stored as the settings pane stores them.
TEST(Walk, TheKeyAndTheLocalModelAreStored) {
    test::Walked& program = walked();
    const fs::path keyFile = program.world.appFolder() / "elevenlabs.key";
    ASSERT_TRUE(whenIdle(
        [&] { program.model.saveModelKey(ModelProvider::elevenlabs, std::string(test::World::elevenLabsKey)); },
        [&] { return fs::exists(keyFile) && idle(); }, 30s));
    EXPECT_EQ(test::modeOf(keyFile), 0600u);

    Settings settings = program.model.config.get()->settings;
    const ModelChoice local{ModelProvider::local, std::string(test::World::localModel)};
    settings.processing.cleanupModel = local;
    settings.processing.summaryModel = local;
    // Far above the fake's balance, so that it warns.
    settings.transcription.lowCreditHours = 10'000;
    std::optional<std::optional<std::string>> saved;
    program.model.spawnTask(keep(program.model.saveSettings(settings), &saved));
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }, 30s));
    ASSERT_EQ(*saved, std::nullopt);

    const Settings stored = SettingsStore::read(program.world.appFolder() / "settings.json", true).value();
    EXPECT_EQ(stored.processing.cleanupModel, local);
    EXPECT_EQ(stored.processing.summaryModel, local);
    EXPECT_EQ(stored.transcription.lowCreditHours, 10'000);
}

// 4. Three recordings appear at Plaud: the next scheduled sync downloads
// them, transcribes them at ElevenLabs and processes them on the local
// server, and the low balance reaches the desktop's notifications.
TEST(Walk, TheScheduledSyncDownloadsTranscribesAndProcessesThreeRecordings) {
    test::Walked& program = walked();
    test::FakePlaud& plaud = program.world.plaud;
    const fs::path tone = program.world.temp / "tone.ogg";
    test::encodeTone(tone, 3.0);
    std::vector<std::string> items;
    const std::vector<std::string> starts{"2024-03-05T09:00:00Z", "2024-03-06T10:30:00Z", "2024-03-07T14:15:00Z"};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::string id = "walk-" + std::to_string(i + 1);
        plaud.setAudio(id + ".ogg", {test::readFile(tone), {{"Content-Type", "audio/ogg"}}});
        plaud.setDetail(id, test::FakePlaud::detail(id, plaud.audioLink(id + ".ogg"), starts[i], 3'000));
        items.push_back(test::FakePlaud::recording(id, starts[i], 3'000));
    }
    plaud.setRecordings(items);

    ASSERT_TRUE(runUntil(
        [&] {
            const auto folders = recordingFolders();
            return folders.size() == 3 && allHave(folders, "summary.md") && idle();
        },
        90s))
        << recordingFolders().size();
    const auto folders = recordingFolders();
    EXPECT_TRUE(allHave(folders, "transcript.md"));
    EXPECT_TRUE(allHave(folders, ".manifest.json"));
    EXPECT_EQ(program.world.elevenLabs.requests(test::FakeElevenLabs::Route::transcribe).size(), 3u);

    ASSERT_TRUE(runUntil(
        [&] {
            const auto& snapshot = program.model.snapshot.get();
            return snapshot && snapshot->archive.recordings == 3 && snapshot->archive.transcripts == 3;
        },
        10s));
    // The panel's warning rows read these.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto& warnings = program.model.warnings.get();
            return std::any_of(warnings.begin(), warnings.end(),
                               [](const Warning& warning) { return warning.kind == WarningKind::lowBalance; });
        },
        10s));
    ASSERT_TRUE(runUntil(
        [&] {
            const auto shown = program.world.notifications->notifications();
            return std::any_of(shown.begin(), shown.end(), [](const auto& notification) {
                return notification.summary == "ElevenLabs balance is low";
            });
        },
        10s));
}

// 5. A recording's page: its title, speaker, turns and summary; an edited
// turn and a named speaker reach transcript.md and the corrections file.
TEST(Walk, TheRecordingsPageShowsAndEditsItsTranscript) {
    test::Walked& program = walked();
    AppModel& model = program.model;
    model.spawnTask(model.loadRecordings(false));
    ASSERT_TRUE(runUntil([&] { return model.recordings.get().size() == 3; }, 10s));
    const std::string id = model.recordings.get().front().id;
    model.openRecording(id);
    ASSERT_TRUE(runUntil([&] { return model.detail.get().has_value(); }, 10s)) << model.detailError.get().value_or("");
    const LocalRecordingDetail shown = *model.detail.get();
    EXPECT_EQ(shown.title, "Team meeting");
    ASSERT_EQ(shown.speakers.size(), 1u);
    ASSERT_FALSE(shown.turns.empty());
    ASSERT_TRUE(shown.summaryMarkdown.has_value());
    EXPECT_NE(shown.summaryMarkdown->find("We met and agreed."), std::string::npos);
    ASSERT_TRUE(shown.audio.has_value());

    // Played, the recording is a stream of the program's into the null sink.
    Player& player = model.services().player();
    ASSERT_TRUE(runUntil([&] { return player.url.get() == shown.audio; }, 10s));
    player.play();
    ASSERT_TRUE(runUntil([&] { return player.time.get() > 0.2; }, 15s)) << "failed: " << player.failed.get();
    const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    EXPECT_NE(program.world.sound.pactl({"list", "sink-inputs"}).find(ours), std::string::npos);
    player.pause();

    const fs::path transcript = shown.folder / "transcript.md";
    const auto change = [&](RecordingChange edit) {
        bool saved = false;
        EXPECT_TRUE(whenIdle([&] { model.edit(edit, [&saved] { saved = true; }); }, [&] { return saved; }, 20s))
            << edit.kind();
    };
    change(RecordingChange::turnText(shown.turns[0].baseTurns, "Dobrý den, začínáme."));
    change(RecordingChange::speakerName(shown.speakers[0].id, "Alena"));
    const std::string written = test::readFile(transcript);
    EXPECT_NE(written.find("Dobrý den, začínáme."), std::string::npos) << written;
    EXPECT_NE(written.find("Alena"), std::string::npos) << written;
    EXPECT_NE(test::readFile(shown.folder / ".transcript.edits.json").find("Dobrý den, začínáme."), std::string::npos);
    ASSERT_TRUE(
        runUntil([&] { return model.detail.get() && model.detail.get()->speakers.at(0).name == "Alena"; }, 10s));
    model.closeRecording();
}

// 7. A deleted recording goes to the freedesktop Trash of the user's data folder.
TEST(Walk, ADeletedRecordingGoesToTheTrash) {
    test::Walked& program = walked();
    program.model.spawnTask(program.model.loadRecordings(false));
    ASSERT_TRUE(runUntil([&] { return program.model.recordings.get().size() == 3; }, 10s));
    const std::string id = program.model.recordings.get().front().id;
    const fs::path trash = program.world.dataHome() / "Trash";
    ASSERT_TRUE(whenIdle([&] { program.model.deleteRecordings({id}); },
                         [&] { return recordingFolders().size() == 2 && idle(); }, 30s));
    ASSERT_EQ(test::namesIn(trash / "files").size(), 1u);
    const std::string trashed = test::namesIn(trash / "files")[0];
    EXPECT_TRUE(fs::exists(trash / "files" / trashed / ".manifest.json"));
    EXPECT_TRUE(fs::exists(trash / "info" / (trashed + ".trashinfo")));
    ASSERT_TRUE(runUntil([&] { return program.model.recordings.get().size() == 2; }, 10s));
}

// 9. A second `ruvel` hands over to the first and ends; the first brings its window forward.
TEST(Walk, ASecondLaunchActivatesTheFirstAndEnds) {
    test::Walked& program = walked();
    if (program.host.window()) program.host.window()->close();
    ASSERT_TRUE(runUntil([&] { return program.host.window() == nullptr; }, 5s));
    test::BackgroundProcess second({RUVEL_EXECUTABLE}, program.world.temp / "second.log");
    ASSERT_TRUE(runUntil([&] { return !second.running(); }, 30s)) << test::readFile(program.world.temp / "second.log");
    ASSERT_TRUE(second.status().has_value());
    EXPECT_TRUE(WIFEXITED(*second.status()));
    EXPECT_EQ(WEXITSTATUS(*second.status()), 0);
    ASSERT_TRUE(runUntil([&] { return program.host.window() && program.host.window()->isVisible(); }, 10s));
}

}  // namespace
}  // namespace ruvel
