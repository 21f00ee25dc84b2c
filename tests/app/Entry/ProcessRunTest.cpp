#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Archive/Archive.h"
#include "Config/SettingsStore.h"
#include "Record/RecordingStore.h"
#include "Support/BackgroundProcess.h"
#include "Support/OpusFiles.h"
#include "Support/SessionBus.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/XvfbServer.h"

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

    // Ends the program as the session would, and expects a clean exit: under
    // LeakSanitizer a leak at the end makes it fail.
    void terminate(test::BackgroundProcess& program) const {
        ASSERT_TRUE(program.running()) << written();
        program.stop(SIGTERM);
        ASSERT_TRUE(program.status().has_value());
        EXPECT_TRUE(WIFEXITED(*program.status())) << "status " << *program.status() << "\n" << written();
        EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << written();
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
    SettingsStore::write(Settings(), appFolder() / "settings.json", home());
    // Begun by the store and given three seconds of audio, as a crash leaves it.
    const RecordingStore store{Archive(home() / "Plaud", TimeZone::current())};
    const ActiveRecording recording = store.begin(RecordingStore::newID(), Timestamp(1'714'550'400, 0));
    test::encodeTone(recording.audioPart(), 3.0);

    auto program = start(display);
    const fs::path manifest = recording.dir / ".manifest.json";
    // The manifest names the audio once the recording is stored.
    ASSERT_TRUE(waitFor([&] { return test::readFile(manifest).find("\"audio.ogg\"") != std::string::npos; }, 60s))
        << test::readFile(manifest) << written();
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
