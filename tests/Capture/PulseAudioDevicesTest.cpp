#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "FinishedChannel.h"
#include "Support/PulseDaemon.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/Unprivileged.h"
#include "capture/PulseAudioDevices.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A check past its half-second limit reads "not determined", which a loaded
// machine (or ThreadSanitizer's slower threads) can cause; the expected answer
// must come within some tries, and a wrong answer never does.
template <typename Check>
bool readsWithinTries(Check check) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (check()) return true;
    }
    return false;
}

bool changesWithin(DefaultDeviceWatcher& watcher, std::chrono::milliseconds wait) {
    return watcher.changes().receive({}, wait).has_value();
}

// A change that must come: the wait ends with it, and lasts as long as a loaded machine needs.
bool aChangeComes(DefaultDeviceWatcher& watcher) { return changesWithin(watcher, 30s); }

class PulseWatcherTest : public testing::Test {
protected:
    void SetUp() override { RUVEL_NEED_SERVICE(daemon.running(), "no PulseAudio daemon: " + daemon.failure()); }

    // Makes a second sine source the default microphone.
    void switchMicrophone() {
        firstMicrophoneModule = moduleOf("source_name=mic ");
        daemon.pactl({"load-module", "module-sine-source", "source_name=mic2", "frequency=880"});
        daemon.pactl({"set-default-source", "mic2"});
    }
    // The index of the module loaded with `arguments`.
    std::string moduleOf(const std::string& arguments) {
        std::istringstream modules(daemon.pactl({"list", "short", "modules"}));
        for (std::string line; std::getline(modules, line);) {
            if (line.find(arguments) != std::string::npos) return line.substr(0, line.find('\t'));
        }
        throw std::runtime_error("no module with " + arguments);
    }

    test::PulseDaemon daemon;
    PulseAudioDevices devices{daemon.server()};
    std::string firstMicrophoneModule;
};

TEST_F(PulseWatcherTest, TellsWhenTheDefaultSourceChanges) {
    const auto watcher = devices.makeWatcher();
    daemon.pactl({"load-module", "module-sine-source", "source_name=mic2", "frequency=880"});
    EXPECT_FALSE(changesWithin(*watcher, 300ms)) << "a new source that is not the default changes nothing";
    daemon.pactl({"set-default-source", "mic2"});
    EXPECT_TRUE(aChangeComes(*watcher));
    daemon.pactl({"set-default-source", "mic2"});
    EXPECT_FALSE(changesWithin(*watcher, 300ms)) << "the same default again is no change";
}

// The server answers the watcher's start only after longer than the
// watcher waits for it, as a loaded machine's may: its lateness is no
// change, and the watcher watches from when it answers. The first moves of
// the default may come before that; the watch tells one of the next.
TEST_F(PulseWatcherTest, WatchesAServerThatAnswersItsStartLate) {
    daemon.pactl({"load-module", "module-sine-source", "source_name=mic2", "frequency=880"});
    daemon.pause();
    const auto watcher = devices.makeWatcher();
    daemon.resume();
    EXPECT_FALSE(changesWithin(*watcher, 300ms)) << "a late answer is no change";
    bool told = false;
    auto wait = 500ms;
    for (int move = 0; !told && move < 6; ++move, wait *= 2) {
        daemon.pactl({"set-default-source", move % 2 == 0 ? "mic2" : "mic"});
        told = changesWithin(*watcher, wait);
    }
    EXPECT_TRUE(told);
}

TEST_F(PulseWatcherTest, TellsOnceWhenTheServerDies) {
    const auto watcher = devices.makeWatcher();
    daemon.kill();
    EXPECT_TRUE(aChangeComes(*watcher));
    EXPECT_FALSE(changesWithin(*watcher, 300ms));
}

// The capture keeps its first microphone after the default moved on; when
// that microphone goes, only the capture's failed stream can tell.
TEST_F(PulseWatcherTest, TellsWhenAStreamOfTheRunningCaptureFails) {
    const auto watcher = devices.makeWatcher();
    const auto capture = devices.makeCapture();
    switchMicrophone();
    ASSERT_TRUE(aChangeComes(*watcher));
    EXPECT_FALSE(changesWithin(*watcher, 300ms));
    daemon.pactl({"unload-module", firstMicrophoneModule});
    EXPECT_TRUE(aChangeComes(*watcher));
}

TEST_F(PulseWatcherTest, SaysNothingAfterStop) {
    const auto watcher = devices.makeWatcher();
    const auto capture = devices.makeCapture();
    watcher->stop();
    switchMicrophone();
    daemon.pactl({"unload-module", firstMicrophoneModule});
    daemon.kill();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(test::finished(watcher->changes()));
}

TEST(PulseWatcher, TellsOnceWhenItCannotConnect) {
    test::TempDir folder;
    const auto watcher = PulseAudioDevices("unix:" + (folder / "nothing").string()).makeWatcher();
    EXPECT_TRUE(changesWithin(*watcher, 0ms));
    EXPECT_FALSE(changesWithin(*watcher, 300ms));
}

TEST(PulsePermission, AllowedWithAMicrophoneOnTheSharedServer) {
    const std::string server = test::sharedPulseServer();
    RUVEL_NEED_SERVICE(!server.empty(), "no shared PulseAudio daemon (PULSE_SERVER is not set)");
    EXPECT_TRUE(readsWithinTries([] { return PulseAudioDevices().microphonePermission() == PermissionState::allowed; }));
}

TEST(PulsePermission, NotDeterminedSoonWhenTheServerIsNowhere) {
    test::TempDir folder;
    const std::string shared = test::sharedPulseServer();
    ::setenv("PULSE_SERVER", ("unix:" + (folder / "nothing").string()).c_str(), 1);
    const auto start = Clock::now();
    EXPECT_EQ(PulseAudioDevices().microphonePermission(), PermissionState::notDetermined);
    // The check gives up after half a second; a hang would last.
    EXPECT_LT(Clock::now() - start, 10s);
    if (shared.empty()) {
        ::unsetenv("PULSE_SERVER");
    } else {
        ::setenv("PULSE_SERVER", shared.c_str(), 1);
    }
}

class PulsePermissionTest : public PulseWatcherTest {};

TEST_F(PulsePermissionTest, NotDeterminedWhenTheDefaultSourceIsAMonitor) {
    daemon.pactl({"set-default-source", "nullsink.monitor"});
    EXPECT_EQ(devices.microphonePermission(), PermissionState::notDetermined);
}

// The server refuses a client of another user without its cookie; as root
// the refusal needs a child of another user. libpulse refuses to work in a
// child forked after its parent used it, as the other cases of this program
// do, so the child runs the probe program, a process of its own: a copy in
// a folder open to all, as the build folder may be closed to other users.
class PulseRefusalTest : public PulseWatcherTest {};

TEST_F(PulseRefusalTest, DeniedWhenTheServerRefusesAccess) {
    if (::geteuid() != 0) GTEST_SKIP() << "a client of another user needs root";
    const std::filesystem::path socket = daemon.folder() / "locked";
    test::writeFile(daemon.folder() / "cookie", std::string(256, 'k'));
    daemon.pactl({"load-module", "module-native-protocol-unix", "socket=" + socket.string(), "auth-anonymous=0",
                  "auth-cookie-enabled=1", "auth-cookie=" + (daemon.folder() / "cookie").string()});
    const std::string server = "unix:" + socket.string();
    const test::TempDir programs;
    const std::filesystem::path probe = programs / "pulse_permission_probe";
    std::filesystem::copy_file(RUVEL_PULSE_PERMISSION_PROBE, probe);
    std::filesystem::permissions(probe, std::filesystem::perms(0755));
    const auto readsUnprivileged = [&](const std::string& at, PermissionState expected) {
        return readsWithinTries([&] {
            return test::runUnprivileged([&] {
                ::setenv("HOME", "/nonexistent", 1);
                const std::string raw(permissionStateTable.toRaw(expected));
                ::execl(probe.c_str(), probe.c_str(), at.c_str(), raw.c_str(), nullptr);
                return false;
            });
        });
    };
    EXPECT_TRUE(readsUnprivileged(server, PermissionState::denied));
    EXPECT_TRUE(readsUnprivileged(daemon.server(), PermissionState::allowed));
}

}  // namespace
}  // namespace ruvel
