#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/LoadedModule.h"
#include "Record/CaptureError.h"
#include "Record/ScreenCaptureError.h"
#include "Shell/Player.h"
#include "Speech/SpeechError.h"
#include "Support/LogCapture.h"
#include "Support/PulseDaemon.h"
#include "Support/RunUntil.h"
#include "Support/TempDir.h"
#include "Support/TestServices.h"
#include "Support/Thrown.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;

long linesWith(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) { return linesWith(lines, part) > 0; }

// A module that cannot be loaded, and what the loader says of it.
struct Unloadable {
    std::string name;
    std::string file;
    std::string symbol;
    std::string loaderText;
};

class LoadedModuleTest : public testing::Test {
protected:
    test::TempDir temp;
    test::LogCapture log;

    // An absent file, a file that is no library, and a library without the entry.
    std::vector<Unloadable> unloadable(const ModuleEntry& real) const {
        const std::string notALibrary = (temp / "libruvel_text.so").string();
        test::writeFile(notALibrary, "not a shared object\n");
        return {
            {"absent", "libruvel_absent.so", real.symbol, "libruvel_absent.so: cannot open shared object file"},
            {"notALibrary", notALibrary, real.symbol, notALibrary},
            {"noEntry", real.file, "ruvel_no_such_entry", "undefined symbol: ruvel_no_such_entry"},
        };
    }
};

// The audio fails as a sound server that cannot be reached: no capture
// starts, which the recorder reports as a recording that could not start, the
// microphone's permission is not determined, a watch reports one change and
// no leftovers are removed; every call tries the module again.
TEST_F(LoadedModuleTest, AnAudioModuleThatCannotBeLoadedFailsAsAnUnreachableSoundServer) {
    for (const Unloadable& c : unloadable(audioDevicesModule)) {
        const auto devices = loadedAudioDevices({c.file.c_str(), c.symbol.c_str()});
        EXPECT_EQ(devices->microphonePermission(), PermissionState::notDetermined) << c.name;
        EXPECT_EQ(test::thrown<CaptureError>([&] { devices->makeCapture(); }), CaptureError::status("dlopen", -1))
            << c.name;
        const auto watcher = devices->makeWatcher();
        EXPECT_TRUE(watcher->changes().receive({}, 0ms).has_value()) << c.name;
        watcher->stop();
        EXPECT_FALSE(watcher->changes().receive({}, 1s).has_value()) << c.name;
        EXPECT_EQ(devices->removeLeftovers(), 0) << c.name;
        EXPECT_EQ(linesWith(log.lines("record"), c.loaderText), 4) << c.name;
    }
}

// The screen fails as one that cannot be reached: a pick fails as a picker
// that cannot be shown, no stream is made, the preflight says no, and a
// deactivation neither loads nor fails; every other call tries the module again.
TEST_F(LoadedModuleTest, AScreenModuleThatCannotBeLoadedFailsAsAnUnreachableScreen) {
    for (const Unloadable& c : unloadable(screenBackendModule)) {
        const ScreenBackend screen = loadedScreenBackend({c.file.c_str(), c.symbol.c_str()}, {}, nullptr);
        EXPECT_FALSE(screen.source->preflight()) << c.name;
        std::vector<PickAnswer> answers;
        screen.picker->pick(RecordingMode::window, {}, [&](PickAnswer answer) { answers.push_back(answer); });
        EXPECT_EQ(answers, std::vector<PickAnswer>{PickFailed{ScreenCaptureError::failed}}) << c.name;
        const auto error = test::thrown<ScreenCaptureError>([&] { screen.source->stream({}, {320, 180}, nullptr); });
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->code(), ScreenCaptureError::failed) << c.name;
        screen.picker->deactivate(std::nullopt);
        EXPECT_EQ(linesWith(log.lines("record"), c.loaderText), 3) << c.name;
    }
}

// The real module, loaded at the first call, answers as the sound server does:
// the shared server's default source is a microphone, and a capture starts.
TEST_F(LoadedModuleTest, TheAudioModuleLoadsAtTheFirstCallAndSpeaksToTheSoundServer) {
    RUVEL_NEED_SERVICE(!test::sharedPulseServer().empty(), "no PULSE_SERVER (scripts/test-services.sh starts one)");
    const auto devices = loadedAudioDevices(audioDevicesModule);
    EXPECT_EQ(devices->microphonePermission(), PermissionState::allowed);
    const std::unique_ptr<AudioCapture> capture = devices->makeCapture();
    EXPECT_TRUE(capture->chunks()->receive({}, 10s).has_value());
    capture->stop();
}

// The movie fails as one that cannot be set up, which the recorder reports as
// a video that could not be written while the audio goes on; the loader's
// text is logged, and the next recording tries again.
TEST_F(LoadedModuleTest, AMovieModuleThatCannotBeLoadedFailsTheMovieOnly) {
    for (const Unloadable& c : unloadable(movieModule)) {
        const MovieSinkFactory sinks = loadedMovieSinks({c.file.c_str(), c.symbol.c_str()});
        for (int recording = 0; recording < 2; ++recording) {
            EXPECT_EQ(test::thrown<CaptureError>([&] {
                          sinks(temp / "movie.mov", {320, 180});
                      }),
                      CaptureError::status("dlopen", -1))
                << c.name;
        }
        const auto lines = log.lines("record");
        EXPECT_TRUE(anyLineHas(lines, "cannot load the module " + c.file)) << c.name;
        EXPECT_TRUE(anyLineHas(lines, c.loaderText)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(temp / "movie.mov")) << c.name;
    }
}

// The player fails as on a file that it cannot play: no length, no playback,
// then or asked for later, which the page shows as audio it cannot play;
// every load tries the module again and logs the loader's text.
TEST_F(LoadedModuleTest, APlayerModuleThatCannotBeLoadedFailsEveryLoad) {
    const std::filesystem::path audio = temp / "audio.ogg";
    test::writeFile(audio, "OggS");
    for (const Unloadable& c : unloadable(playerModule)) {
        Player player(loadedMediaEngine({c.file.c_str(), c.symbol.c_str()}));
        player.setRate(1.5);
        player.attachVideo([](const QImage&) {});
        for (int load = 0; load < 2; ++load) {
            player.load({audio}, 3, true);
            ASSERT_TRUE(test::runUntil([&] { return player.failed.get(); })) << c.name;
            EXPECT_FALSE(player.isPlaying.get()) << c.name;
            EXPECT_EQ(player.duration.get(), 0) << c.name;
            player.play();
            EXPECT_FALSE(player.isPlaying.get()) << c.name;
        }
        EXPECT_EQ(linesWith(log.lines("app"), c.loaderText), 2) << c.name;
    }
}

#ifdef RUVEL_SPEECH_ENGINE_BUILT
// The engine fails as one whose model cannot be loaded, which the
// transcription reports as such and leaves the recordings waiting; every
// call tries the module again.
TEST_F(LoadedModuleTest, ASpeechModuleThatCannotBeLoadedFailsEveryCallAsCannotLoad) {
    for (const Unloadable& c : unloadable(speechModule)) {
        const auto engine = loadedSpeechEngine({c.file.c_str(), c.symbol.c_str()}, SpeechModelFolder(temp.path()));
        EXPECT_EQ(test::thrown<SpeechError>([&] { engine->prepare("tiny", {}); }), SpeechError::cannotLoad()) << c.name;
        EXPECT_EQ(
            test::thrown<SpeechError>([&] { engine->transcribe(temp / "a.opus", {}, ProgressReporter::none(), {}); }),
            SpeechError::cannotLoad())
            << c.name;
        EXPECT_EQ(linesWith(log.lines("speech"), c.loaderText), 2) << c.name;
    }
}

// The engine's module loads at the first call and answers as the engine does:
// a model that is not there is unavailable, not a module that cannot load.
TEST_F(LoadedModuleTest, TheSpeechEngineModuleLoadsAtTheFirstCall) {
    const auto engine = loadedSpeechEngine(speechModule, SpeechModelFolder(temp.path()));
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(test::thrown<SpeechError>([&] { engine->prepare("tiny", {}); }), SpeechError::unavailable());
    }
}
#endif

}  // namespace
}  // namespace ruvel
