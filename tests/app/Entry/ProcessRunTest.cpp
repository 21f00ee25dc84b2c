#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Archive/Archive.h"
#include "Config/SettingsStore.h"
#include "Jobs/ProcessRunner.h"
#include "Platform/LoadedModule.h"
#include "Plaud/TokenStore.h"
#include "Record/RecordingStore.h"
#include "State/StateStore.h"
#include "Support/BackgroundProcess.h"
#include "Support/FakePlaud.h"
#include "Support/FakeStatusNotifierWatcher.h"
#include "Support/MappedWindows.h"
#include "Support/OpusFiles.h"
#include "Support/PulseDaemon.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/XvfbServer.h"

// The libraries' own leaks, which LeakSanitizer leaves out (tests/app/Platform/Suppressions.cpp).
extern "C" const char* __lsan_default_suppressions();

namespace ruvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether `done` holds within `deadline`, looking every 20 ms.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The program, offscreen, with a home and an application folder of its own.
class ProcessRun : public testing::Test {
protected:
    test::TempDir temp;

    fs::path home() const { return temp / "home"; }
    fs::path appFolder() const { return temp / "app"; }
    fs::path output() const { return temp / "ruvel.log"; }
    // What the program wrote so far; nothing before it made the file.
    std::string written() const { return fs::exists(output()) ? test::readFile(output()) : std::string(); }

    // Offscreen unless `display` names the platform's variables (QT_QPA_PLATFORM, DISPLAY, ...).
    std::unique_ptr<test::BackgroundProcess> start(std::vector<std::string> display = {
                                                       "QT_QPA_PLATFORM=offscreen"}) const {
        std::vector<std::string> environment = std::move(display);
        environment.push_back("HOME=" + home().string());
        environment.push_back("RUVEL_HOME=" + appFolder().string());
        // The sanitizers' settings, the private runtime folder and the sound server, where given.
        for (const char* name :
             {"PATH", "XDG_RUNTIME_DIR", "PULSE_SERVER", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
        }
        return std::make_unique<test::BackgroundProcess>(std::vector<std::string>{RUVEL_EXECUTABLE}, output(),
                                                         environment);
    }

    // Ends the program as the session would, with a quit signal, and expects
    // a clean exit: status 0, and under LeakSanitizer nothing leaked (a leak
    // makes the status non-zero). How soon it ends is QuitBench's figure: the
    // deadline is one a loaded machine meets, and half the 60 s that a held
    // request lasts, so a quit that waited for an answer still fails.
    void terminate(test::BackgroundProcess& program, int signal = SIGTERM) const {
        ASSERT_TRUE(program.running()) << written();
        ASSERT_EQ(::kill(program.pid(), signal), 0);
        EXPECT_TRUE(waitFor([&] { return !program.running(); }, 30s)) << written();
        program.stop();
        ASSERT_TRUE(program.status().has_value());
        EXPECT_TRUE(WIFEXITED(*program.status())) << "status " << *program.status() << "\n" << written();
        EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << written();
    }

    // Settings, and a recording begun by the store and given three seconds of audio, as a crash leaves it.
    ActiveRecording leaveUnfinished() const {
        SettingsStore::write(Settings(), appFolder() / "settings.json", home());
        const RecordingStore store{Archive(home() / "Plaud", TimeZone::current())};
        const ActiveRecording recording = store.begin(RecordingStore::newID(), Timestamp(1'714'550'400, 0));
        test::encodeTone(recording.audioPart(), 3.0);
        return recording;
    }
    // Whether the program's start-up stored it: the manifest names the audio then.
    static bool waitForRecovery(const ActiveRecording& recording) {
        const fs::path manifest = recording.dir / ".manifest.json";
        return waitFor([&] { return test::readFile(manifest).find("\"audio.ogg\"") != std::string::npos; }, 60s);
    }

    // Settings over `plaud` and tokens it accepts, fresh.
    void signIn(test::FakePlaud& plaud) const {
        plaud.acceptAccessToken("access");
        Settings settings;
        settings.apiBase = plaud.apiBase();
        SettingsStore::write(settings, appFolder() / "settings.json", home());
        const auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        TokenStore(appFolder() / "tokens.json").save(TokenSet{"access", "refresh", "Bearer", now.count()});
    }

    // Lines go to the journal where it runs, and to stderr otherwise.
    static bool journalRuns() { return fs::exists("/run/systemd/journal/socket"); }
};

TEST_F(ProcessRun, SettingsThatCannotBeReadAreLoggedOnceAndTheProgramRuns) {
    test::writeFile(appFolder() / "settings.json", "{ \"interval_minutes\": ");
    auto program = start();
    if (!journalRuns()) {
        ASSERT_TRUE(
            waitFor([&] { return written().find("cannot load the configuration: ") != std::string::npos; }, 30s))
            << written();
    }
    std::this_thread::sleep_for(500ms);
    if (!journalRuns()) {
        EXPECT_EQ(occurrences(written(), "cannot load the configuration: "), 1u) << written();
    }
    terminate(*program);
}

// Every quit signal asks for the orderly quit, which an idle program completes.
TEST_F(ProcessRun, AnIdleProgramQuitsCleanlyOnEveryQuitSignal) {
    SettingsStore::write(Settings(), appFolder() / "settings.json", home());
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        fs::remove(output());
        auto program = start();
        // Up once its services asked the bus; where lines go to the journal, after a while.
        if (journalRuns()) {
            std::this_thread::sleep_for(3s);
        } else {
            ASSERT_TRUE(waitFor([&] { return written().find("notifications unavailable") != std::string::npos; }, 30s))
                << written();
        }
        terminate(*program, number);
    }
}

// A quit while Plaud holds a request of the launch's sync ends with status 0
// and the state file whole: held is the account's name (read at start-up
// beside the sync) or the list, whose sync the quit cancels.
TEST_F(ProcessRun, AQuitWhilePlaudHoldsARequestEndsInOrder) {
    for (const std::string_view held : {test::FakePlaud::userPath, test::FakePlaud::filesPath}) {
        SCOPED_TRACE(held);
        fs::remove_all(appFolder());
        fs::remove(output());
        test::FakePlaud plaud;
        plaud.enqueue("GET", held, test::ScriptedReply::silence(60s));
        signIn(plaud);

        auto program = start({"QT_QPA_PLATFORM=offscreen", "RUVEL_SCHEDULER=1"});
        ASSERT_TRUE(waitFor([&] { return !plaud.requests("GET", held).empty(); }, 60s)) << written();
        terminate(*program);
        StateStore(appFolder() / "state.json").load();
        for (const fs::directory_entry& entry : fs::directory_iterator(appFolder())) {
            EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
        }
        if (held == test::FakePlaud::filesPath && !journalRuns()) {
            EXPECT_NE(written().find("sync cancelled"), std::string::npos) << written();
        }
    }
}

// On the X server, on a bus of its own where a desktop's tray watcher runs:
// the program's item registers, a click on the item shows the panel and a
// second one hides it, and the item's image follows what the program does
// (the launch's sync, whose list Plaud holds for a while).
TEST_F(ProcessRun, TheTrayItemRegistersAClickShowsThePanelAndTheImageFollowsTheSync) {
    RUVEL_NEED_SERVICE(!test::sharedDisplay().empty(), "no X server (scripts/test-services.sh starts one)");
    test::SessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.failure();
    test::FakeStatusNotifierWatcher watcher(bus.address());
    ASSERT_EQ(watcher.failure(), "");
    test::MappedWindows windows(test::sharedDisplay());
    test::FakePlaud plaud;
    plaud.enqueue(
        "GET", test::FakePlaud::filesPath,
        test::ScriptedReply::silence(3s, test::ScriptedReply::answer(200, R"({"data":[],"page":1,"page_size":50})",
                                                                     {{"Content-Type", "application/json"}})));
    signIn(plaud);
    // Qt's tray over D-Bus leaves a little of its own at the end: the test
    // programs' rules leave it out, and the slow unwinder follows its stack
    // through Qt's frames to the one they name; every leak of ours still shows.
    test::writeFile(temp / "leaks.supp", __lsan_default_suppressions());

    auto program = start({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + test::sharedDisplay(),
                          "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "RUVEL_SCHEDULER=1",
                          "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" + (temp / "leaks.supp").string()});
    ASSERT_TRUE(waitFor([&] { return !watcher.items().empty(); }, 60s)) << written();
    const test::FakeStatusNotifierWatcher::Item item = watcher.items().front();

    ASSERT_TRUE(watcher.activate(item, 40, 10)) << written();
    const std::optional<xcb_window_t> panel = windows.waitForPopup(program->pid(), 300, 30s);
    ASSERT_TRUE(panel.has_value()) << written();
    ASSERT_TRUE(watcher.activate(item, 40, 10)) << written();
    EXPECT_TRUE(windows.waitForUnmap(*panel, 30s)) << written();

    // Working while Plaud holds the list; something else once the sync ended.
    ASSERT_TRUE(waitFor([&] { return !plaud.requests("GET", test::FakePlaud::filesPath).empty(); }, 60s)) << written();
    const std::optional<std::string> working = watcher.iconPixmap(item);
    ASSERT_TRUE(working.has_value());
    EXPECT_FALSE(working->empty());
    EXPECT_TRUE(waitFor([&] { return watcher.iconPixmap(item) != working; }, 30s)) << written();
    terminate(*program);
}

// QtMultimedia's client of the sound server can abort the process as it is
// torn down at exit, so a run that plays nothing must never have made one:
// the program's own clients live only for a reading or a recording.
TEST_F(ProcessRun, AProgramThatPlaysNothingHoldsNoClientOfTheSoundServer) {
    const std::string server = test::sharedPulseServer();
    RUVEL_NEED_SERVICE(!server.empty(), "no PULSE_SERVER (scripts/test-services.sh starts one)");
    const ActiveRecording recording = leaveUnfinished();
    auto program = start();
    // Past its start-up, which reads the microphone's permission over a client of its own.
    ASSERT_TRUE(waitForRecovery(recording)) << written();
    const std::string ours = "application.process.id = \"" + std::to_string(program->pid()) + "\"";
    std::string clients;
    const auto noneOfOurs = [&] {
        const ProcessResult listed =
            ProcessRunner(std::chrono::seconds(10)).run({"/usr/bin/env", {"pactl", "-s", server, "list", "clients"}});
        clients = listed.stdoutText;
        return listed.succeeded() && clients.find(ours) == std::string::npos;
    };
    // A reading of the permission may be connected at the moment of one listing, never at every one.
    EXPECT_TRUE(waitFor(noneOfOurs, 30s)) << clients;
    terminate(*program);
}

// FFmpeg's codecs, the speech engine's runtimes and QtMultimedia are many
// libraries, loaded with their modules at the first video recording,
// transcription or playback only; the screen's scaler opens libswscale (and
// with it libavutil) at its first picture.
TEST_F(ProcessRun, AStartedProgramHasMappedNoneOfItsModulesLibraries) {
    const ActiveRecording recording = leaveUnfinished();
    auto program = start();
    ASSERT_TRUE(waitForRecovery(recording)) << written();
    const std::string maps = test::readFile("/proc/" + std::to_string(program->pid()) + "/maps");
    ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << maps;
    for (const char* library :
         {"libavcodec", "libavformat", "libavutil", "libswscale", "libonnxruntime", "libsherpa-onnx", "libruvel_movie",
          "libruvel_speech", "libQt6Multimedia", "libQt6Network", "libproxy", "libruvel_player"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
    terminate(*program);
}

// The sound server's and PipeWire's clients come with the capture module,
// loaded at the first use of a device (soon after the start, by the launch's
// recovery, which reads the microphone's permission): the program as the
// system starts it maps none of them, nor the module.
TEST_F(ProcessRun, TheProgramAsItStartsMapsNoneOfTheCaptureModulesLibraries) {
    const ProcessResult listed =
        ProcessRunner(std::chrono::seconds(30)).run({"/usr/bin/env", {"LD_TRACE_LOADED_OBJECTS=1", RUVEL_EXECUTABLE}});
    ASSERT_TRUE(listed.succeeded()) << listed.stderrText;
    ASSERT_NE(listed.stdoutText.find("libQt6Widgets"), std::string::npos) << listed.stdoutText;
    for (const char* library : {"libpulse", "libpipewire", "libruvel_capture"}) {
        EXPECT_EQ(listed.stdoutText.find(library), std::string::npos) << library << "\n" << listed.stdoutText;
    }
}

// The modules take the core from the program: bound at once from its start,
// each of their symbols is found in the program or in their own libraries.
TEST_F(ProcessRun, TheProgramHoldsAllThatItsModulesTakeFromIt) {
    std::string modules;
    for (const ModuleEntry& module : {audioDevicesModule, movieModule, speechModule, playerModule}) {
        const fs::path file = fs::path(RUVEL_MODULE_DIR) / module.file;
        if (fs::exists(file)) modules += (modules.empty() ? "" : ":") + file.string();
    }
    ASSERT_FALSE(modules.empty());
    const ActiveRecording recording = leaveUnfinished();
    auto program = start({"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" + modules, "LD_BIND_NOW=1"});
    ASSERT_TRUE(waitForRecovery(recording)) << written();
    terminate(*program);
}

// Offscreen, and on the X server with a session bus, where Qt also talks to
// the display and the bus and must leave nothing behind either.
class ProcessRunOn : public ProcessRun, public testing::WithParamInterface<bool> {};

TEST_P(ProcessRunOn, ARecordingLeftUnfinishedIsFinishedAtStartUp) {
    std::vector<std::string> display{"QT_QPA_PLATFORM=offscreen"};
    std::optional<test::SessionBus> bus;
    if (GetParam()) {
        RUVEL_NEED_SERVICE(!test::sharedDisplay().empty(), "no X server (scripts/test-services.sh starts one)");
        bus.emplace();
        ASSERT_TRUE(bus->running()) << bus->failure();
        display = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + test::sharedDisplay(),
                   "DBUS_SESSION_BUS_ADDRESS=" + bus->address()};
    }
    const ActiveRecording recording = leaveUnfinished();
    auto program = start(display);
    ASSERT_TRUE(waitForRecovery(recording)) << test::readFile(recording.dir / ".manifest.json") << written();
    EXPECT_FALSE(fs::exists(recording.audioPart()));
    EXPECT_NEAR(static_cast<double>(RecordingStore::durationMs(recording.dir / RecordingStore::audioFile)), 3000.0,
                100.0);
    terminate(*program);
}

INSTANTIATE_TEST_SUITE_P(Platforms, ProcessRunOn, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& platform) {
                             return platform.param ? "XcbWithSessionBus" : "Offscreen";
                         });

}  // namespace
}  // namespace ruvel
