#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Files/SyncLock.h"
#include "Jobs/SyncCoordinator.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
constexpr auto deadline = 10s;

JobReport done(JobKind kind, JobOrigin origin) {
    return {kind, origin, Outcome::success, std::nullopt, {}, std::nullopt, std::nullopt, {}, {}, std::nullopt};
}

// A body that signals when it runs and waits until released or cancelled.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    SyncCoordinator::JobBody body() {
        return [this](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl& control,
                      std::stop_token cancel) {
            entered.set_value();
            while (released.wait_for(5ms) != std::future_status::ready && !cancel.stop_requested()) {
            }
            if (cancel.stop_requested()) throw Cancelled();
            return done(control.kind(), origin);
        };
    }
};

SyncCoordinator::JobBody finishing() {
    return [](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl& control,
              std::stop_token) { return done(control.kind(), origin); };
}

class JobLane : public ::testing::Test {
protected:
    test::TempDir temp;
    test::LogCapture log;
    std::atomic<bool> agentInstalled{false};

    SyncCoordinator::Dependencies deps() {
        SyncCoordinator::Dependencies deps;
        deps.legacyAgentPresent = [this] { return agentInstalled.load(); };
        deps.trash = Trash([](const std::filesystem::path&) {});
        return deps;
    }
    Config config() { return Config::defaults(temp / "home", temp / "app"); }

    template <class T>
    static std::vector<T> drain(Channel<T>& channel) {
        std::vector<T> values;
        while (auto value = channel.receive({}, 0ms)) values.push_back(*value);
        return values;
    }
};

TEST_F(JobLane, AJobRunsUnderTheLockAndPublishesItsKindAndProgress) {
    SyncCoordinator coordinator(config(), deps());
    auto report = coordinator.perform(JobKind::sync, JobOrigin::background,
                                      [&](const Config& c, const SyncCoordinator::Dependencies&, JobOrigin origin,
                                          JobControl& control, std::stop_token) {
                                          // Held here, so nobody else may take it.
                                          EXPECT_THROW(SyncLock::acquire(c.paths.syncLock()), AppError);
                                          control.reporter()(PassProgress{JobPhase::downloading, "r1", 0, 2, {}});
                                          return done(control.kind(), origin);
                                      });
    EXPECT_EQ(report, done(JobKind::sync, JobOrigin::background));
    EXPECT_EQ(drain(coordinator.runningJobs()),
              (std::vector<std::optional<JobKind>>{std::nullopt, JobKind::sync, std::nullopt}));
    EXPECT_EQ(
        drain(coordinator.progressUpdates()),
        (std::vector<std::optional<JobProgress>>{
            std::nullopt, JobProgress{JobKind::sync, std::nullopt, false},
            JobProgress{JobKind::sync, PassProgress{JobPhase::downloading, "r1", 0, 2, {}}, false}, std::nullopt}));
    EXPECT_EQ(log.lines("app"), (std::vector<std::string>{
                                    "job started: sync (background)",
                                    "job finished: JobReport(sync, background, exit 0, problem: none, 0 notifications)",
                                }));
    SyncLock::acquire(config().paths.syncLock());  // released again
}

TEST_F(JobLane, ASecondJobWhileOneRunsIsBusyAndChangesNothing) {
    SyncCoordinator coordinator(config(), deps());
    Gate gate;
    auto first = std::async(std::launch::async,
                            [&] { return coordinator.perform(JobKind::sync, JobOrigin::user, gate.body()); });
    ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
    drain(coordinator.runningJobs());

    auto refused = coordinator.perform(JobKind::login, JobOrigin::user, finishing());
    EXPECT_EQ(refused.outcome, Outcome::locked);
    EXPECT_EQ(refused.problem, JobProblem::busy(JobKind::sync));
    EXPECT_FALSE(refused.started());
    EXPECT_EQ(coordinator.running(), JobKind::sync);
    EXPECT_TRUE(drain(coordinator.runningJobs()).empty());

    gate.release.set_value();
    EXPECT_EQ(first.get().outcome, Outcome::success);
    const auto lines = log.lines("app");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "login (user) not started: sync is running"), lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("job finished", 0) == 0; }),
              1);
}

TEST_F(JobLane, QuittingRefusesEveryJobAndPublishesNothing) {
    SyncCoordinator coordinator(config(), deps());
    drain(coordinator.runningJobs());
    drain(coordinator.progressUpdates());
    coordinator.beginQuitting();
    auto report = coordinator.perform(JobKind::logout, JobOrigin::user, finishing());
    EXPECT_EQ(report.outcome, Outcome::failure);
    EXPECT_EQ(report.problem, JobProblem(JobProblem::Kind::cancelled));
    EXPECT_TRUE(drain(coordinator.runningJobs()).empty());
    EXPECT_TRUE(drain(coordinator.progressUpdates()).empty());
    EXPECT_EQ(log.lines("app"), std::vector<std::string>{"logout (user) not started: quitting"});
}

TEST_F(JobLane, TheOldAgentHoldsAllButTheAccountAndKeyJobs) {
    agentInstalled = true;
    SyncCoordinator coordinator(config(), deps());
    for (JobKind kind : jobKindTable.allCases()) {
        std::atomic<bool> ran{false};
        auto report = coordinator.perform(kind, JobOrigin::user,
                                          [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin,
                                              JobControl& control, std::stop_token) {
                                              ran = true;
                                              return done(control.kind(), origin);
                                          });
        EXPECT_EQ(ran.load(), !heldByLegacyAgent(kind)) << jobKindTable.toRaw(kind);
        EXPECT_EQ(report.problem == JobProblem(JobProblem::Kind::heldByLegacyAgent), heldByLegacyAgent(kind));
    }
    const auto lines = log.lines("app");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "job finished: JobReport(sync, user, exit 1, problem: The old background service is still "
                        "installed; syncing is held until it is removed, 0 notifications)"),
              lines.end());
}

TEST_F(JobLane, ALockHeldElsewhereRefusesWithoutRunningTheBody) {
    SyncCoordinator coordinator(config(), deps());
    drain(coordinator.runningJobs());
    auto held = SyncLock::acquire(config().paths.syncLock());
    std::atomic<bool> ran{false};
    auto report = coordinator.perform(JobKind::sync, JobOrigin::user,
                                      [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin,
                                          JobControl& control, std::stop_token) {
                                          ran = true;
                                          return done(control.kind(), origin);
                                      });
    EXPECT_FALSE(ran);
    EXPECT_EQ(report.outcome, Outcome::locked);
    EXPECT_EQ(report.problem, JobProblem(JobProblem::Kind::locked));
    EXPECT_EQ(drain(coordinator.runningJobs()), (std::vector<std::optional<JobKind>>{JobKind::sync, std::nullopt}));
}

TEST_F(JobLane, StopRequestsReachOnlyARunningStoppableJobOfThatKind) {
    SyncCoordinator coordinator(config(), deps());
    EXPECT_FALSE(coordinator.requestStop(JobKind::sync));
    for (JobKind running : {JobKind::editRecording, JobKind::fullCheck, JobKind::sync}) {
        Gate gate;
        std::promise<bool> sawStop;
        auto job = std::async(std::launch::async, [&] {
            return coordinator.perform(running, JobOrigin::user,
                                       [&](const Config& c, const SyncCoordinator::Dependencies& d, JobOrigin o,
                                           JobControl& control, std::stop_token cancel) {
                                           auto report = gate.body()(c, d, o, control, cancel);
                                           sawStop.set_value(control.stop().isRequested());
                                           return report;
                                       });
        });
        ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
        drain(coordinator.progressUpdates());
        const bool expected = running == JobKind::sync;
        EXPECT_EQ(coordinator.requestStop(JobKind::sync), expected) << jobKindTable.toRaw(running);
        EXPECT_EQ(coordinator.requestStop(JobKind::sync), expected);
        EXPECT_FALSE(coordinator.requestStop(JobKind::editRecording));
        gate.release.set_value();
        job.get();
        EXPECT_EQ(sawStop.get_future().get(), expected);
        if (expected) {
            auto progress = drain(coordinator.progressUpdates());
            ASSERT_GE(progress.size(), 2u);
            EXPECT_EQ(progress.front(), (JobProgress{JobKind::sync, std::nullopt, true}));
        }
    }
}

TEST_F(JobLane, CancelReachesTheBodyAndCancelAndWaitWaitsForIt) {
    SyncCoordinator coordinator(config(), deps());
    coordinator.cancel();
    EXPECT_TRUE(log.lines("app").empty());
    coordinator.cancelAndWait();

    Gate gate;
    auto job = std::async(std::launch::async,
                          [&] { return coordinator.perform(JobKind::sync, JobOrigin::user, gate.body()); });
    ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
    coordinator.cancel(JobKind::login);
    EXPECT_EQ(coordinator.running(), JobKind::sync);
    coordinator.cancelAndWait();
    auto report = job.get();
    EXPECT_EQ(report.problem, JobProblem(JobProblem::Kind::cancelled));
}

TEST_F(JobLane, ACallerThatStopsWaitingCancelsTheJob) {
    SyncCoordinator coordinator(config(), deps());
    Gate gate;
    std::stop_source caller;
    auto job = std::async(std::launch::async, [&] {
        return coordinator.perform(JobKind::transcription, JobOrigin::user, gate.body(), caller.get_token());
    });
    ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
    caller.request_stop();
    EXPECT_EQ(job.get().problem, JobProblem(JobProblem::Kind::cancelled));
}

TEST_F(JobLane, ARunningJobKeepsItsConfiguration) {
    SyncCoordinator coordinator(config(), deps());
    Gate gate;
    std::promise<std::int64_t> seen;
    auto job = std::async(std::launch::async, [&] {
        return coordinator.perform(JobKind::sync, JobOrigin::user,
                                   [&](const Config& c, const SyncCoordinator::Dependencies& d, JobOrigin o,
                                       JobControl& control, std::stop_token cancel) {
                                       auto report = gate.body()(c, d, o, control, cancel);
                                       seen.set_value(c.settings.intervalMinutes);
                                       return report;
                                   });
    });
    ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
    Config changed = config();
    changed.settings.intervalMinutes = 60;
    coordinator.update(changed);
    gate.release.set_value();
    job.get();
    EXPECT_EQ(seen.get_future().get(), config().settings.intervalMinutes);
    EXPECT_EQ(coordinator.config().settings.intervalMinutes, 60);
}

TEST_F(JobLane, ReportsUpdateTheServerAndSpeechModelFlags) {
    SyncCoordinator coordinator(config(), deps());
    auto reporting = [](std::map<ModelProvider, bool> servers, std::optional<bool> loads) {
        return [=](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl& control,
                   std::stop_token) {
            auto report = done(control.kind(), origin);
            report.modelServers = servers;
            report.speechModelLoads = loads;
            return report;
        };
    };
    coordinator.perform(JobKind::sync, JobOrigin::user, reporting({{ModelProvider::local, false}}, false));
    EXPECT_EQ(coordinator.modelServersNotRunning(), std::set<ModelProvider>{ModelProvider::local});
    EXPECT_TRUE(coordinator.speechModelLoadFailed());
    coordinator.perform(JobKind::sync, JobOrigin::user, reporting({}, std::nullopt));
    EXPECT_TRUE(coordinator.speechModelLoadFailed());
    coordinator.perform(JobKind::sync, JobOrigin::user, reporting({{ModelProvider::local, true}}, true));
    EXPECT_TRUE(coordinator.modelServersNotRunning().empty());
    EXPECT_FALSE(coordinator.speechModelLoadFailed());
}

TEST_F(JobLane, TheDestructorCancelsAndWaitsForTheRunningJob) {
    std::future<JobReport> job;
    Gate gate;
    std::atomic<bool> bodyEnded{false};
    {
        SyncCoordinator coordinator(config(), deps());
        job = std::async(std::launch::async, [&] {
            return coordinator.perform(JobKind::sync, JobOrigin::user,
                                       [&](const Config& c, const SyncCoordinator::Dependencies& d, JobOrigin o,
                                           JobControl& control, std::stop_token cancel) {
                                           try {
                                               auto report = gate.body()(c, d, o, control, cancel);
                                               bodyEnded = true;
                                               return report;
                                           } catch (const Cancelled&) {
                                               bodyEnded = true;
                                               throw;
                                           }
                                       });
        });
        ASSERT_EQ(gate.entered.get_future().wait_for(deadline), std::future_status::ready);
    }
    EXPECT_TRUE(bodyEnded);
    EXPECT_EQ(job.get().problem, JobProblem(JobProblem::Kind::cancelled));
}

TEST_F(JobLane, ManyRequestsFromSeveralThreadsRunOneBodyAtATime) {
    SyncCoordinator coordinator(config(), deps());
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> reports{0};
    std::atomic<int> ran{0};
    auto body = [&](const Config&, const SyncCoordinator::Dependencies&, JobOrigin origin, JobControl& control,
                    std::stop_token) {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++ran;
        --inside;
        return done(control.kind(), origin);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                auto report = coordinator.perform(JobKind::sync, JobOrigin::user, body);
                EXPECT_TRUE(report.outcome == Outcome::success ||
                            (report.outcome == Outcome::locked && report.problem == JobProblem::busy(JobKind::sync)));
                ++reports;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(reports.load(), 1000);
    EXPECT_EQ(most.load(), 1);
    EXPECT_GE(ran.load(), 1);
    EXPECT_EQ(coordinator.running(), std::nullopt);
}

}  // namespace
}  // namespace ruvel
