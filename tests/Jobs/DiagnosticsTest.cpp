#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Jobs/LiveCoordinator.h"
#include "Support/LoadingEngine.h"
#include "Support/StandInSpeechModels.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using CheckKind = DiagnosticCheck::Kind;
using test::FakePlaud;

class Diagnostics : public test::LiveCoordinator {};

// The diagnostics are no job: they run beside a sync, never wait for it, and
// leave the on-device engine to the job.
TEST_F(Diagnostics, RunBesideASyncWithoutWaitingOrLoadingTheEngine) {
    const std::string model(TranscriptionSettings::defaultLocalModel);
    const Config current = config([&](Settings& s) { s.transcription.setSpeechModel({ModelProvider::local, model}); });
    signIn(current);
    local.setModels({"fake-local-7b"});
    test::writePlaceholderModel(current.paths.models(), model, 100'000);
    // The test keeps its own shared pointer to the engine, so it can read the recorded loads while
    // the coordinator uses the same object.
    auto dependencies = deps();
    const auto engine = std::make_shared<test::LoadingEngine>();
    dependencies.speech = engine;
    SyncCoordinator coordinator(current, dependencies);

    // The sync waits for its recording list.
    plaud.enqueue("GET", FakePlaud::filesPath, test::ScriptedReply::silence(60s));
    auto sync = std::async(std::launch::async, [&] { return coordinator.sync(false, JobOrigin::user); });
    // Waits until the list request has reached the server, so the diagnostics start while the sync
    // is held there. The deadline keeps a sync that never asks from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (plaud.requests("GET", FakePlaud::filesPath).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(coordinator.running(), JobKind::sync);

    const auto checks = coordinator.diagnostics(std::nullopt, LoginItemState::enabled, {});
    EXPECT_EQ(coordinator.running(), JobKind::sync);
    // A wait of zero just polls: a timeout means the sync had not ended when the diagnostics
    // returned.
    EXPECT_EQ(sync.wait_for(0ms), std::future_status::timeout);

    const std::string server = "127.0.0.1:" + std::to_string(local.server.port());
    // Whether port 8199 is free depends on the machine; only its line's place is fixed.
    ASSERT_GE(checks.size(), 6u);
    EXPECT_EQ(checks[5].kind, CheckKind::callbackPort);
    // The order of the lines is part of the check. The port's line is copied from the result, so
    // it equals itself and the other 16 are compared in full.
    const std::vector<DiagnosticCheck> expected{
        {CheckKind::settings, true, "The settings are valid", {}},
        {CheckKind::session, true, "The Plaud session is valid", {}},
        {CheckKind::plaudReachable, true, "Plaud is reachable", {}},
        {CheckKind::archiveWritable, true, "The archive folder is writable", {}},
        {CheckKind::archiveLocation, true, "The archive folder is outside protected folders", {}},
        checks[5],
        {CheckKind::speechModel, true, "Speech model " + model + ": Ready, 0.3 MB", {}},
        {CheckKind::speechEngine, true, "Not checked whether the speech model loads: a job is running", {}},
        {CheckKind::speechToTextModel, true, "Speech-to-text model is in Local's list", {}},
        {CheckKind::modelServer, true, "The local model server answers (" + server + ")", ModelProvider::local},
        {CheckKind::cleanupModel, true, "Cleanup model is in Local's list", {}},
        {CheckKind::summaryModel, true, "Summary model is in Local's list", {}},
        {CheckKind::microphone, true, "The microphone has not been asked for yet; the first recording asks", {}},
        {CheckKind::systemAudio, true, "Recording the sound of the computer is checked when a recording starts", {}},
        {CheckKind::screenRecording,
         true,
         "Screen Recording has not been asked for yet; the first recording with a video asks",
         {}},
        {CheckKind::notifications, false, "Notifications have not been allowed yet", {}},
        {CheckKind::loginItem, true, "Ruvel starts at login", {}},
    };
    EXPECT_EQ(checks, expected);
    EXPECT_TRUE(engine->loads().empty());
    // A single request to the user path, although the session and the reachability of Plaud each
    // have a line.
    EXPECT_EQ(plaud.requests("GET", FakePlaud::userPath).size(), 1u);

    coordinator.cancel();
    // The sync has to be over before the second run, or the engine would again be skipped because
    // a job is running.
    ASSERT_EQ(sync.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(sync.get().problem, JobProblem(JobProblem::Kind::cancelled));

    // With no job running the engine is asked to load the model.
    const auto idle = coordinator.diagnostics(true, LoginItemState::enabled, {});
    ASSERT_GE(idle.size(), 8u);
    // Index 7 is the engine's line, the same place as in the list above. It now reports a real
    // load, and the engine has recorded exactly one.
    EXPECT_EQ(idle[7], (DiagnosticCheck{CheckKind::speechEngine, true, "The speech model loads", {}}));
    EXPECT_EQ(engine->loads(), std::vector<std::string>{model});
}

}  // namespace
}  // namespace ruvel
