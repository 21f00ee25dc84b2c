// What only a process shows: the driver (the program's entry function in a
// process of its own) records a meeting and is ended by a quit signal or
// killed, and the program, launched again, finds what it left and lists it
// in its Recordings pane (the driver again, which reads the pane's table);
// the driver plays a file and is ended by a quit signal. Each runs on its own
// session bus and home, beside the walk's program, with the walk's sound
// server or one of the test's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/Archive.h"
#include "EndToEnd/World.h"
#include "Record/RecordingStore.h"
#include "Support/BackgroundProcess.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/RunUntil.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/VolumeChurn.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::runUntil;

class ProcessWalk : public testing::Test {
protected:
    test::TempDir temp;
    test::SessionBus bus;

    fs::path home() const { return temp / "home"; }
    fs::path archive() const { return home() / "Plaud"; }
    fs::path log() const { return temp / "program.log"; }
    std::string written() const { return fs::exists(log()) ? test::readFile(log()) : std::string(); }

    // The walk's Plaud session, signed in before: the program's sync runs, and
    // the transcription that follows it transcribes a saved recording, which
    // the Recordings pane lists then (it lists only transcribed recordings).
    void SetUp() override {
        const fs::path tokens = test::walked().world.appFolder() / "tokens.json";
        ASSERT_TRUE(fs::exists(tokens)) << "the walk signs in first";
        fs::create_directories(temp / "app");
        fs::copy_file(tokens, temp / "app" / "tokens.json");
    }

    // `own` variables ("NAME=value") come first, and so stand over the same names after them.
    std::unique_ptr<test::BackgroundProcess> start(std::vector<std::string> arguments,
                                                   const std::vector<std::string>& own = {}) const {
        const fs::path runtime = temp / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        const test::World& world = test::walked().world;
        // A set RUVEL_HOME turns the sync timer off: on, and often, for a
        // recording recovered at launch waits for the next sync to be transcribed.
        std::vector<std::string> environment{
            "QT_QPA_PLATFORM=offscreen",
            "HOME=" + home().string(),
            "RUVEL_HOME=" + (temp / "app").string(),
            "RUVEL_SCHEDULER=1",
            "RUVEL_TEST_INTERVAL_SECONDS=3",
            "XDG_DATA_HOME=" + (temp / "data").string(),
            "XDG_CONFIG_HOME=" + (temp / "config").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
            "PULSE_SERVER=" + world.sound.server(),
            "RUVEL_API_BASE=" + world.plaud.apiBase(),
            "RUVEL_AUTH_URL=" + world.plaud.authURL(),
            "RUVEL_CLIENT_ID=walk-client",
            "ELEVEN_LABS_API_KEY=" + std::string(test::World::elevenLabsKey),
            "RUVEL_ELEVENLABS_API_BASE=" + world.elevenLabs.base(),
        };
        environment.insert(environment.begin(), own.begin(), own.end());
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        }
        return std::make_unique<test::BackgroundProcess>(std::move(arguments), log(), environment);
    }

    // The folder of the recording in hand, once its audio part has grown.
    std::optional<fs::path> recording() const {
        if (!fs::is_directory(archive())) return std::nullopt;
        const std::string part = std::string(RecordingStore::audioFile) + std::string(RecordingStore::partSuffix);
        // The sync downloads into the archive meanwhile: a folder it renames ends this look.
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(archive(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() == part && it->is_regular_file(error) && it->file_size(error) > 0) {
                return it->path().parent_path();
            }
        }
        return std::nullopt;
    }

    struct Recording {
        std::unique_ptr<test::BackgroundProcess> driver;
        // Empty when no recording began.
        fs::path folder;
    };

    // Starts the driver and lets it record for `seconds` past its first audio.
    Recording record(std::chrono::seconds seconds) const {
        Recording made{start({RUVEL_WALK_DRIVER, "audio"}), {}};
        std::optional<fs::path> folder;
        runUntil([&] { return (folder = recording()).has_value() || !made.driver->running(); }, 60s);
        if (!folder) return made;
        made.folder = *folder;
        const auto until = std::chrono::steady_clock::now() + seconds;
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1s);
        return made;
    }

    // The program launched again, on its Recordings pane.
    std::unique_ptr<test::BackgroundProcess> relaunch() const { return start({RUVEL_WALK_DRIVER, "recordings"}); }

    // Whether the relaunched program's Recordings pane lists the recording of `folder`.
    bool listed(const fs::path& folder) const {
        const std::string id(Archive::readManifest(folder).id);
        return written().find("listed " + id + "\n") != std::string::npos;
    }

    static bool saved(const fs::path& folder) {
        return test::readFile(folder / ".manifest.json").find("\"audio.ogg\"") != std::string::npos &&
               !fs::exists(folder / "audio.ogg.part");
    }

    void expectCleanExit(test::BackgroundProcess& program, std::chrono::seconds deadline) const {
        ASSERT_TRUE(runUntil([&] { return !program.running(); }, deadline)) << written();
        program.stop();
        ASSERT_TRUE(program.status().has_value());
        EXPECT_TRUE(WIFEXITED(*program.status())) << "status " << *program.status() << "\n" << written();
        EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << written();
    }
};

// 8. A quit signal while recording stops the recording, saves it and ends with 0;
// the program launched again lists it.
TEST_F(ProcessWalk, AQuitSignalWhileRecordingSavesTheRecordingAndEndsInOrder) {
    ASSERT_TRUE(bus.running()) << bus.failure();
    const Recording made = record(3s);
    const fs::path& folder = made.folder;
    ASSERT_FALSE(folder.empty()) << written();
    ASSERT_TRUE(made.driver->running()) << written();
    ASSERT_EQ(::kill(made.driver->pid(), SIGTERM), 0);
    expectCleanExit(*made.driver, 20s);
    ASSERT_TRUE(saved(folder)) << written();
    EXPECT_GT(RecordingStore::durationMs(folder / RecordingStore::audioFile), 2'500u);

    // The program launched again keeps it as it is and lists it.
    auto relaunched = relaunch();
    ASSERT_TRUE(runUntil([&] { return listed(folder) || !relaunched->running(); }, 60s)) << written();
    ASSERT_TRUE(relaunched->running()) << written();
    EXPECT_TRUE(listed(folder)) << written();
    EXPECT_TRUE(saved(folder));
    ::kill(relaunched->pid(), SIGTERM);
    expectCleanExit(*relaunched, 20s);
}

// 8. A recording whose program was killed is finished at the next launch, and listed.
// The sine microphone delivers two seconds at a time, and the part holds the
// sound only as far as both streams reached: five seconds leave it over two.
TEST_F(ProcessWalk, ARecordingOfAKilledProgramIsRecoveredAtTheNextLaunch) {
    ASSERT_TRUE(bus.running()) << bus.failure();
    const Recording made = record(5s);
    const fs::path& folder = made.folder;
    ASSERT_FALSE(folder.empty()) << written();
    made.driver->stop(SIGKILL);
    ASSERT_FALSE(saved(folder));

    auto relaunched = relaunch();
    ASSERT_TRUE(runUntil([&] { return saved(folder); }, 60s)) << written();
    EXPECT_GT(RecordingStore::durationMs(folder / RecordingStore::audioFile), 2'000u);
    EXPECT_TRUE(runUntil([&] { return listed(folder); }, 30s)) << written();
    ::kill(relaunched->pid(), SIGTERM);
    expectCleanExit(*relaunched, 20s);
}

// 9. A quit signal right after a recording played ends the program in order,
// also while the sound server tells its clients of changes as fast as it
// can, as it may when a person turns the volume as the program quits: the
// media library tore its client of the server down at exit while that
// client's own thread read the server's messages (a crash on a busy
// machine). The volume turns once the program's run has ended, as the
// process exits: before, on two busy cores, its flood of messages can keep
// the media library's own threads from their lock for many seconds. Each
// round is a program of its own, on a sound server of the test's own.
TEST_F(ProcessWalk, AQuitSignalRightAfterPlaybackEndsInOrder) {
    ASSERT_TRUE(bus.running()) << bus.failure();
    test::PulseDaemon sound;
    ASSERT_TRUE(sound.running()) << sound.failure();
    // Signed out: no sync or transcription holds the quit.
    fs::remove(temp / "app" / "tokens.json");
    const fs::path tone = temp / "tón 🎵.ogg";
    test::encodeTone(tone, 0.5);
    const auto said = [this](std::string_view line) {
        return written().find(std::string(line) + "\n") != std::string::npos;
    };
    // Without a sanitized build's leak check: naming the media library's own leftovers takes the slow
    // unwinder at every allocation and the symbolizer at the exit, seconds a round on a busy machine;
    // the player's cases check for leaks, and that a process leaves through the check after a playback.
    const std::vector<std::string> own{"PULSE_SERVER=" + sound.server(), "LSAN_OPTIONS=detect_leaks=0"};
    const fs::path go = temp / "go";
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(log());
        fs::remove(go);
        auto driver = start({RUVEL_WALK_DRIVER, "play", tone.string(), go.string()}, own);
        ASSERT_TRUE(runUntil([&] { return said("played") || said("playback failed") || !driver->running(); }, 60s))
            << written();
        ASSERT_TRUE(said("played")) << written();
        ASSERT_EQ(::kill(driver->pid(), SIGTERM), 0);
        ASSERT_TRUE(runUntil([&] { return said("ran") || !driver->running(); }, 60s)) << written();
        // Three clients turn it at once, so that the server's messages follow each other closely.
        const std::array<test::VolumeChurn, 3> churns{
            test::VolumeChurn(sound.server()), test::VolumeChurn(sound.server()), test::VolumeChurn(sound.server())};
        ASSERT_TRUE(runUntil(
            [&] { return std::ranges::all_of(churns, [](const auto& churn) { return churn.changes() >= 50; }); }, 10s));
        test::writeFile(go, "");
        expectCleanExit(*driver, 20s);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace ruvel
