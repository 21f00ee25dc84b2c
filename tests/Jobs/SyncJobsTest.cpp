#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "Config/SettingsStore.h"
#include "Jobs/CoordinatorFixture.h"
#include "Jobs/PassOutcome.h"
#include "State/StateStore.h"
#include "Support/FakeModelServices.h"
#include "Support/OtherLockHolder.h"
#include "Support/RecordingTransport.h"
#include "Support/TranscriptArchive.h"
#include "Support/Unprivileged.h"
#include "Transcribe/TranscribeFixture.h"

namespace ruvel {
namespace {

namespace fs = std::filesystem;
using Problem = JobProblem::Kind;
using namespace std::chrono_literals;

TEST(PassOutcome, TheTranscriptionDecidesUnlessItSucceeded) {
    struct Case {
        std::optional<Outcome> transcription;
        bool processingIncomplete;
        Outcome expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, false, Outcome::success},
        {std::nullopt, true, Outcome::transcriptionIncomplete},
        {Outcome::success, false, Outcome::success},
        {Outcome::success, true, Outcome::transcriptionIncomplete},
        {Outcome::transcriptionIncomplete, false, Outcome::transcriptionIncomplete},
        {Outcome::transcriptionIncomplete, true, Outcome::transcriptionIncomplete},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passOutcome(c.transcription, c.processingIncomplete), c.expected)
            << (c.transcription ? exitCode(*c.transcription) : -1) << " " << c.processingIncomplete;
    }
}

TEST(PassOutcome, ASyncReportTakesTheRunsOutcomeAndOnlyABackgroundRunsNotices) {
    const NotificationKind notice{NotificationKind::RecordingEnded{RecordingEnd::diskFull}};
    SyncRunResult run;
    run.outcome = Outcome::partialSync;
    run.notifications = {notice};
    RefinePassReport refined;
    refined.modelServers = {{ModelProvider::local, false}};
    run.refine = refined.phaseSummary();
    TranscribePassReport transcribed;
    transcribed.speechModelLoads = false;
    run.transcription = transcribed.phaseSummary();

    const JobReport background = syncJobReport(JobKind::sync, JobOrigin::background, run);
    EXPECT_EQ(background.outcome, Outcome::partialSync);
    EXPECT_FALSE(background.problem);
    EXPECT_EQ(background.notifications, std::vector<NotificationKind>{notice});
    EXPECT_EQ(background.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
    EXPECT_EQ(background.speechModelLoads, false);

    EXPECT_TRUE(syncJobReport(JobKind::fullCheck, JobOrigin::user, run).notifications.empty());

    run.cancelled = true;
    EXPECT_EQ(syncJobReport(JobKind::sync, JobOrigin::background, run),
              JobReport::plain(JobKind::sync, JobOrigin::background, Outcome::failure, JobProblem(Problem::cancelled)));

    SyncRunResult noPhases;
    noPhases.outcome = Outcome::success;
    const JobReport plain = syncJobReport(JobKind::sync, JobOrigin::user, noPhases);
    EXPECT_TRUE(plain.modelServers.empty());
    EXPECT_FALSE(plain.speechModelLoads);

    // A download that found the disk full says so, as the recorder does, for the panel to show.
    SyncRunResult diskFull;
    diskFull.outcome = Outcome::failure;
    diskFull.report = SyncReport{};
    diskFull.report->diskFull = "archive i/o: write failed: No space left on device";
    for (const JobOrigin origin : {JobOrigin::user, JobOrigin::background}) {
        const JobReport full = syncJobReport(JobKind::sync, origin, diskFull);
        EXPECT_EQ(full.outcome, Outcome::failure);
        ASSERT_TRUE(full.problem);
        EXPECT_EQ(full.problem->description(),
                  "The disk is full, so the sync was stopped. Free some space, then sync again");
    }
}

// Two transcribed recordings, processing on the local model server, and a
// recording with audio only for the transcription pass.
class PassJobs : public test::CoordinatorFixture {
protected:
    test::TranscriptArchive archive;
    test::FakeLocalServer server;
    std::shared_ptr<test::ScriptedEngine> engine;
    std::function<void()> whileTranscribing = [] {};

    PassJobs() {
        archive.add("2025-03-14_0930", "first", test::rawTranscript({{"speaker_0", "So um we begin", 0}}));
        archive.add("2025-03-14_1030", "second", test::rawTranscript({{"speaker_1", "Um the budget is fine", 0}}));
        server.setReplier([](const test::SeenGeneration& generation) {
            if (generation.system.find("@@") != std::string::npos) return generation.user;
            return std::string("Team meeting\n\nWe met and agreed.");
        });
        engine = std::make_shared<test::ScriptedEngine>(
            [this](const fs::path&) {
                whileTranscribing();
                return RawTranscript{test::rawOf(test::talking("speaker_0", 0, 3)), "req-1"};
            },
            std::nullopt);
    }

    Config config(bool transcription, const std::function<void(Settings&)>& change = {},
                  std::optional<std::string> localBase = std::nullopt, const Environment& more = {}) const {
        Settings settings;
        settings.dataDir = archive.root.string();
        settings.transcription.enabled = transcription;
        settings.transcription.engine = ModelProvider::local;
        settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        settings.processing.summaryModel = ModelChoice{ModelProvider::local, "fake-local-7b"};
        if (change) change(settings);
        SettingsStore::write(settings, appFolder() / "settings.json", temp / "home");
        Environment environment{{"HOME", (temp / "home").string()},
                                {"RUVEL_HOME", appFolder().string()},
                                {"RUVEL_LOCAL_API_BASE", localBase.value_or(server.base())}};
        environment.insert(more.begin(), more.end());
        return Config::load(temp / "home", environment);
    }
    SyncCoordinator::Dependencies deps() const {
        auto deps = baseDeps();
        deps.speech = engine;
        return deps;
    }
    bool processed() const {
        for (const auto& line : log.lines("models")) {
            if (line.rfind("Processing: ", 0) == 0) return true;
        }
        return false;
    }
};

TEST_F(PassJobs, RetryWithTranscriptionOffStillProcesses) {
    SyncCoordinator coordinator(config(false), deps());

    const JobReport retried = coordinator.retryFailed(JobOrigin::user);
    EXPECT_EQ(retried.outcome, Outcome::success);
    EXPECT_FALSE(retried.problem);
    EXPECT_EQ(retried.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
    EXPECT_FALSE(retried.speechModelLoads);
    const auto lines = log.lines("models");
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Processing: 2 cleaned, 2 summarised, 0 waiting, 0 failed, 4 requests"),
        lines.end());
}

TEST_F(PassJobs, ATranscriptionJobWithTranscriptionOffProcessesNothing) {
    SyncCoordinator coordinator(config(false), deps());

    EXPECT_EQ(coordinator.transcribe(JobOrigin::user),
              JobReport::plain(JobKind::transcription, JobOrigin::user, Outcome::failure,
                               JobProblem(Problem::transcriptionUnavailable)));
    EXPECT_FALSE(processed());
}

TEST_F(PassJobs, AStopDuringTranscriptionSkipsProcessing) {
    test::addRecording(archive.root, "2025-03-14_1130", "third", "audio.ogg", "OggS-third");
    SyncCoordinator coordinator(config(true), deps());
    whileTranscribing = [&] { coordinator.requestStop(JobKind::transcription); };

    const JobReport report = coordinator.transcribe(JobOrigin::user);
    EXPECT_EQ(report.outcome, Outcome::success);
    EXPECT_FALSE(report.problem);
    EXPECT_EQ(report.speechModelLoads, true);
    EXPECT_TRUE(fs::exists(archive.folder("2025-03-14_1130") / ".transcript.json"));
    EXPECT_FALSE(processed());
}

TEST_F(PassJobs, WithoutAStopTheTranscriptionJobProcessesToo) {
    test::addRecording(archive.root, "2025-03-14_1130", "third", "audio.ogg", "OggS-third");
    SyncCoordinator coordinator(config(true), deps());

    const JobReport report = coordinator.transcribe(JobOrigin::user);
    EXPECT_EQ(report.outcome, Outcome::success) << report.description();
    EXPECT_TRUE(processed());
    EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
}

TEST_F(PassJobs, TranscribeAgainRefusesWhatItCannotTakeBeforeQueueing) {
    test::addRecording(archive.root, "2025-03-14_1130", "third", "audio.ogg", "OggS-third");
    SyncCoordinator coordinator(config(true), deps());
    const StateStore state(config(true).paths.state());
    for (const std::vector<std::string>& ids : {std::vector<std::string>{}, {"third", "nowhere"}}) {
        const JobReport report = coordinator.retranscribe(ids, JobOrigin::user);
        EXPECT_EQ(report, JobReport::plain(JobKind::retranscribe, JobOrigin::user, Outcome::failure,
                                           JobProblem(Problem::failed)));
        const auto lines = log.lines("transcribe");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("transcription not started: ", 0), 0u) << lines.back();
        EXPECT_TRUE(state.load().transcription.retranscribe.empty());
    }
    EXPECT_FALSE(processed());
}

TEST_F(PassJobs, OnlyCancellingTheTranscribeAgainJobTakesItsRecordingsOutOfTheQueue) {
    test::addRecording(archive.root, "2025-03-14_1130", "third", "audio.ogg", "OggS-third");
    struct Case {
        const char* name;
        bool throughCancelRetranscribe;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases{{"general cancel", false, {"third"}}, {"cancel retranscribe", true, {}}};
    for (const Case& c : cases) {
        SyncCoordinator coordinator(config(true), deps());
        whileTranscribing = [&] {
            if (c.throughCancelRetranscribe) {
                coordinator.cancelRetranscribe();
            } else {
                coordinator.cancel();
            }
            throw Cancelled();
        };
        EXPECT_EQ(
            coordinator.retranscribe({"third"}, JobOrigin::user),
            JobReport::plain(JobKind::retranscribe, JobOrigin::user, Outcome::failure, JobProblem(Problem::cancelled)))
            << c.name;
        EXPECT_EQ(StateStore(config(true).paths.state()).load().transcription.retranscribe, c.left) << c.name;
        const auto lines = log.lines("transcribe");
        const auto announced =
            std::count(lines.begin(), lines.end(), "cancelled: 1 recording(s) taken out of the queue");
        EXPECT_EQ(announced, c.throughCancelRetranscribe ? 1 : 0) << c.name;
        EXPECT_FALSE(processed()) << c.name;
    }
}

TEST_F(PassJobs, TranscribeAgainRunsBothPassesOverTheChosenRecordings) {
    test::addRecording(archive.root, "2025-03-14_1130", "third", "audio.ogg", "OggS-third");
    SyncCoordinator coordinator(config(true), deps());
    const JobReport report = coordinator.retranscribe({"third"}, JobOrigin::user);
    EXPECT_EQ(report.outcome, Outcome::success) << report.description();
    EXPECT_EQ(report.speechModelLoads, true);
    // The two recordings outside the request are left to the next pass.
    const auto lines = log.lines("models");
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("Processing: 1 cleaned, 1 summarised", 0) == 0; }),
        lines.end())
        << testing::PrintToString(lines);
}

TEST_F(PassJobs, ASummaryThatCannotBeAskedForSendsNothing) {
    using Reason = SummaryUnavailableReason;
    struct Case {
        const char* name;
        std::function<void(Settings&)> change;
        bool paused;
        Reason reason;
    };
    const std::vector<Case> cases{
        {"processing off", [](Settings& s) { s.processing.enabled = false; }, false, {Reason::ProcessingOff{}}},
        {"no model", [](Settings& s) { s.processing.summaryModel.reset(); }, false, {Reason::NoModel{}}},
        {"paused", {}, true, {Reason::Paused{ModelProvider::local, Pause::quota}}},
        {"no key",
         [](Settings& s) {
             s.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude"};
         },
         false,
         {Reason::NoKey{ModelProvider::anthropic}}},
    };
    for (const Case& c : cases) {
        const Config current = config(false, c.change);
        StateStore(current.paths.state()).update([&](AppState& state) {
            state.processing.paused.clear();
            if (c.paused) state.processing.paused[ModelProvider::local] = Pause::quota;
        });
        auto transport = std::make_shared<test::RecordingTransport>();
        auto dependencies = deps();
        dependencies.models = transport;
        SyncCoordinator coordinator(current, dependencies);
        EXPECT_EQ(coordinator.regenerateSummary("first").problem, JobProblem::summaryUnavailable(c.reason)) << c.name;
        EXPECT_TRUE(transport->sent().empty()) << c.name;
    }
}

TEST_F(PassJobs, ALocalServerThatIsNotRunningIsReportedAsSuch) {
    SyncCoordinator coordinator(config(false, {}, "http://127.0.0.1:1/v1"), deps());
    const JobReport report = coordinator.regenerateSummary("first");
    EXPECT_EQ(report.problem,
              JobProblem::summaryUnavailable({SummaryUnavailableReason::NotRunning{ModelProvider::local}}));
    EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
    EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
}

TEST_F(PassJobs, ASummaryOnRequestWritesTheSummary) {
    auto transport = std::make_shared<test::RecordingTransport>();
    auto dependencies = deps();
    dependencies.models = transport;
    SyncCoordinator coordinator(config(false), dependencies);
    const JobReport report = coordinator.regenerateSummary("first");
    EXPECT_FALSE(report.problem) << report.description();
    EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, true}}));
    const auto scan = Archive(archive.root, TimeZone::utc()).scan();
    EXPECT_TRUE(fs::exists(scan.recordings.at("first").dir / "summary.md"));
    EXPECT_FALSE(transport->sent().empty());
    EXPECT_EQ(coordinator.regenerateSummary("nowhere").problem, JobProblem(Problem::failed));
}

// Tells when a long answer is back in the client, before the caller reads it.
class AnsweredTransport : public test::RecordingTransport {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        HTTPResponse response = RecordingTransport::send(request, std::move(stop));
        if (response.body.size() >= 100000) {
            std::lock_guard lock(mutex_);
            longAnswer_ = true;
            changed_.notify_all();
        }
        return response;
    }
    bool waitForLongAnswer(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return longAnswer_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool longAnswer_ = false;
};

TEST_F(PassJobs, ACancelEndsASummaryJobPromptlyWhateverTheAnswerHolds) {
    // Title cleaning went over the whole line once per pair of quotes it
    // stripped: an answer like this one kept the job deaf to a cancel for over a
    // minute while it held the sync lock.
    const std::string quotes(96000, '"');
    server.setReplier([&](const test::SeenGeneration& generation) {
        if (generation.system.find("@@") != std::string::npos) return generation.user;
        return quotes + "Team meeting" + quotes + "\n\nWe met and agreed.";
    });
    auto transport = std::make_shared<AnsweredTransport>();
    auto dependencies = deps();
    dependencies.models = transport;
    SyncCoordinator coordinator(config(false), dependencies);

    auto running = std::async(std::launch::async, [&] { return coordinator.regenerateSummary("first"); });
    ASSERT_TRUE(transport->waitForLongAnswer(30s));
    const auto cancelled = std::chrono::steady_clock::now();
    coordinator.cancel();
    // The figure is a second (bench/TitleTextBench); the deadline allows for sanitizers and a busy machine.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 10s);
    const JobReport report = running.get();
    EXPECT_TRUE(!report.problem || *report.problem == JobProblem(Problem::cancelled)) << report.description();
}

TEST_F(PassJobs, AnOutputLimitAboveTheCapIsCapped) {
    test::FakeAnthropic anthropic;
    anthropic.setModels({{"claude-big", std::nullopt, 64000, std::nullopt}});
    std::int64_t asked = 0;
    anthropic.setReplier([&](const test::SeenGeneration& generation) {
        asked = generation.maxTokens;
        return std::string("Budget review\n\nThe budget is fine.");
    });
    test::writeFile(appFolder() / "anthropic.key", std::string(test::FakeAnthropic::key) + "\n");
    const Config current = config(false,
                                  [](Settings& s) {
                                      s.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-big"};
                                  },
                                  std::nullopt, {{"RUVEL_ANTHROPIC_API_BASE", anthropic.base()}});
    SyncCoordinator coordinator(current, deps());
    const JobReport report = coordinator.regenerateSummary("second");
    EXPECT_FALSE(report.problem) << report.description();
    EXPECT_TRUE(report.modelServers.empty());
    EXPECT_EQ(asked, 16000);
}

// Anthropic rejects the key at the listing, or answers the generation with the queued error.
TEST_F(PassJobs, AKeyRejectedOrABalanceUsedUpPausesTheProvider) {
    struct Case {
        const char* name;
        std::optional<int> status;  // none: a wrong key, rejected at the listing
        std::string type;
        std::string message;
        Pause pause;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases{
        {"key rejected at the listing", std::nullopt, "", "", Pause::key, std::nullopt},
        {"key rejected", 401, "authentication_error", "invalid x-api-key", Pause::key,
         "first: summary on request failed (anthropic, class key, status 401, code authentication_error, request id "
         "req_seen)"},
        {"payment required", 402, "billing_error", "pay first", Pause::quota,
         "first: summary on request failed (anthropic, class quota, status 402, code billing_error, request id "
         "req_seen)"},
        {"credit balance too low", 400, "invalid_request_error", "Your credit balance is too low", Pause::quota,
         "first: summary on request failed (anthropic, class quota, status 400, code credit_balance, request id "
         "req_seen)"},
    };
    for (const Case& c : cases) {
        test::FakeAnthropic anthropic;
        if (c.status) {
            anthropic.server.enqueue(
                "POST", "/v1/messages",
                test::ScriptedReply::answer(*c.status,
                                            R"({"type":"error","error":{"type":")" + c.type + R"(","message":")" +
                                                c.message + R"("},"request_id":"req_seen"})",
                                            {{"Content-Type", "application/json"}}));
        }
        test::writeFile(appFolder() / "anthropic.key",
                        std::string(c.status ? test::FakeAnthropic::key : "sk-ant-revoked") + "\n");
        const Config current =
            config(false,
                   [](Settings& s) {
                       s.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-fake-1"};
                   },
                   std::nullopt, {{"RUVEL_ANTHROPIC_API_BASE", anthropic.base()}});
        const StateStore state(current.paths.state());
        state.update([](AppState& s) { s.processing = {}; });
        SyncCoordinator coordinator(current, deps());
        const auto logged = static_cast<std::ptrdiff_t>(log.lines("models").size());

        const auto paused =
            JobProblem::summaryUnavailable({SummaryUnavailableReason::Paused{ModelProvider::anthropic, c.pause}});
        const JobReport report = coordinator.regenerateSummary("first");
        EXPECT_EQ(report, JobReport::ending(JobKind::regenerateSummary, JobOrigin::user, paused)) << c.name;
        EXPECT_EQ(state.load().processing.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, c.pause}}))
            << c.name;
        auto lines = log.lines("models");
        lines.erase(lines.begin(), lines.begin() + logged);
        const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("summary on request failed") != std::string::npos;
        });
        EXPECT_EQ(failures, c.failure ? 1 : 0) << c.name;
        if (c.failure) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), *c.failure), lines.end())
                << c.name << testing::PrintToString(lines);
        }
        EXPECT_EQ(anthropic.server.requests("POST", "/v1/messages").size(), c.status ? 1u : 0u) << c.name;
        EXPECT_FALSE(fs::exists(archive.folder("2025-03-14_0930") / "summary.md")) << c.name;

        // The pause holds the next request before it reaches the service.
        const std::size_t sent = anthropic.server.requests().size();
        EXPECT_EQ(coordinator.regenerateSummary("first").problem, paused) << c.name;
        EXPECT_EQ(anthropic.server.requests().size(), sent) << c.name;
    }
}

TEST_F(PassJobs, ALocalServerGoneBetweenTheListingAndTheGenerationIsNotRunning) {
    server.server.route("GET", "/v1/models", [this](const test::RecordedRequest&) {
        server.server.stopListening();
        return test::ScriptedReply::answer(200, test::FakeLocalServer::modelList({"fake-local-7b"}),
                                           {{"Content-Type", "application/json"}});
    });
    SyncCoordinator coordinator(config(false), deps());

    const JobReport report = coordinator.regenerateSummary("first");
    JobReport notRunning =
        JobReport::ending(JobKind::regenerateSummary, JobOrigin::user,
                          JobProblem::summaryUnavailable({SummaryUnavailableReason::NotRunning{ModelProvider::local}}));
    notRunning.modelServers = {{ModelProvider::local, false}};
    EXPECT_EQ(report, notRunning) << report.description();
    EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
    EXPECT_EQ(server.server.requests("GET", "/v1/models").size(), 1u);
    EXPECT_TRUE(server.server.requests("POST", "/v1/chat/completions").empty());
    const auto lines = log.lines("models");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.rfind("first: summary on request failed (local, class transient", 0) == 0;
                           }),
              lines.end())
        << testing::PrintToString(lines);

    // Once a server answers again, the next summary clears the mark.
    test::FakeLocalServer restarted;
    restarted.setReplier([](const test::SeenGeneration&) { return std::string("Budget\n\nFine."); });
    coordinator.update(config(false, {}, restarted.base()));
    JobReport written = JobReport::ending(JobKind::regenerateSummary, JobOrigin::user);
    written.modelServers = {{ModelProvider::local, true}};
    EXPECT_EQ(coordinator.regenerateSummary("first"), written);
    EXPECT_TRUE(coordinator.modelServersNotRunning().empty());
}

TEST_F(PassJobs, AKeyFileThatCannotBeReadCountsAsNoKey) {
    test::FakeAnthropic anthropic;
    test::writeFile(appFolder() / "anthropic.key", std::string(test::FakeAnthropic::key) + "\n");
    fs::permissions(appFolder() / "anthropic.key", fs::perms(0600));
    const Config current =
        config(false,
               [](Settings& s) {
                   s.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-fake-1"};
               },
               std::nullopt, {{"RUVEL_ANTHROPIC_API_BASE", anthropic.base()}});
    fs::permissions(appFolder(), fs::perms(0755));
    const SyncCoordinator::Dependencies dependencies = deps();
    // The job's body itself: the child of a threaded test must start no thread.
    EXPECT_TRUE(test::runUnprivileged([&] {
        const JobReport report = SyncCoordinatorProbe::regenerateSummaryBody("first", current, dependencies);
        const auto lines = log.lines("models");
        return report.problem ==
                   JobProblem::summaryUnavailable({SummaryUnavailableReason::NoKey{ModelProvider::anthropic}}) &&
               std::find(lines.begin(), lines.end(), "anthropic key unreadable: anthropic.key: read or write failed") !=
                   lines.end();
    }));
    EXPECT_TRUE(anthropic.server.requests().empty());
}

// Follow-ups over a configuration that cannot transcribe, so a started one
// ends at once with its report.
class FollowUps : public test::CoordinatorFixture {
protected:
    std::atomic<bool> available{true};
    std::atomic<bool> agentInstalled{false};

    SyncCoordinator::Dependencies deps() {
        auto deps = baseDeps();
        deps.canTranscribe = [this](const Config&) { return available.load(); };
        deps.legacyAgentPresent = [this] { return agentInstalled.load(); };
        return deps;
    }
    static std::optional<JobReport> nextReport(SyncCoordinator& coordinator, std::chrono::milliseconds wait = 30s) {
        return coordinator.followUpReports().receive({}, wait);
    }
};

TEST_F(FollowUps, AStartedFollowUpIsAUserTranscriptionWhoseReportIsPublished) {
    SyncCoordinator coordinator(baseConfig(), deps());
    SyncCoordinatorProbe::queueFollowUp(coordinator, {"a", "b"});
    EXPECT_TRUE(coordinator.waitingForTranscription().empty());

    const auto report = nextReport(coordinator);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, JobReport::plain(JobKind::transcription, JobOrigin::user, Outcome::failure,
                                        JobProblem(Problem::transcriptionUnavailable)));
}

TEST_F(FollowUps, RefusalsThatNeedNoRetryDropTheRecordingsSilently) {
    struct Case {
        const char* name;
        bool available;
        bool agent;
        bool locked;
    };
    const std::vector<Case> cases{
        {"transcription unavailable", false, false, false},
        {"old agent installed", true, true, false},
        {"sync lock held", true, false, true},
    };
    for (const Case& c : cases) {
        available = c.available;
        agentInstalled = c.agent;
        SyncCoordinator coordinator(baseConfig(), deps());
        std::optional<test::OtherLockHolder> holder;
        if (c.locked) holder.emplace(baseConfig().paths.syncLock());

        SyncCoordinatorProbe::queueFollowUp(coordinator, {"a"});
        SyncCoordinatorProbe::joinFollowUps(coordinator);
        EXPECT_TRUE(coordinator.waitingForTranscription().empty()) << c.name;
        EXPECT_FALSE(nextReport(coordinator, 0ms)) << c.name;
    }
}

TEST_F(FollowUps, ABusyLaneKeepsTheRecordingsForTheEndOfTheRunningJob) {
    SyncCoordinator coordinator(baseConfig(), deps());
    std::promise<void> entered;
    std::promise<void> release;
    auto running = std::async(std::launch::async, [&] {
        return coordinator.perform(
            JobKind::renderTranscripts, JobOrigin::user,
            [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl&, std::stop_token) {
                entered.set_value();
                release.get_future().wait_for(10s);
                return JobReport::ending(JobKind::renderTranscripts, origin);
            });
    });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    // While a job runs nothing starts; a follow-up that lost the race puts its recordings back.
    SyncCoordinatorProbe::queueFollowUp(coordinator, {"a"});
    SyncCoordinatorProbe::runFollowUp(coordinator, {"b"});
    EXPECT_EQ(coordinator.waitingForTranscription(), (std::set<std::string>{"a", "b"}));
    EXPECT_FALSE(nextReport(coordinator, 0ms));

    release.set_value();
    EXPECT_FALSE(running.get().problem);
    const auto report = nextReport(coordinator);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, JobKind::transcription);
    EXPECT_TRUE(coordinator.waitingForTranscription().empty());
}

TEST_F(FollowUps, NothingStartsWhileQuitting) {
    SyncCoordinator coordinator(baseConfig(), deps());
    coordinator.beginQuitting();
    SyncCoordinatorProbe::queueFollowUp(coordinator, {"a"});
    EXPECT_EQ(coordinator.waitingForTranscription(), std::set<std::string>{"a"});
}

}  // namespace
}  // namespace ruvel
