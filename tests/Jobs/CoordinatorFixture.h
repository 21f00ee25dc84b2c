#pragma once
// A coordinator over a temporary home and application folder, with waits that
// return at once and every request going to the fakes a test points it at.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Jobs/SyncCoordinator.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace ruvel {

// Reaches the coordinator's recording sets and follow-up threads.
struct SyncCoordinatorProbe {
    static void markRecording(SyncCoordinator& coordinator, const std::string& id) {
        std::lock_guard lock(coordinator.mutex_);
        coordinator.recordingsInProgress_.insert(id);
    }
    // Leaves the recordings waiting, then asks for a follow-up.
    static void queueFollowUp(SyncCoordinator& coordinator, const std::set<std::string>& ids) {
        std::lock_guard lock(coordinator.mutex_);
        coordinator.waitingForTranscription_.insert(ids.begin(), ids.end());
        coordinator.transcribeWaiting();
    }
    static void runFollowUp(SyncCoordinator& coordinator, const std::set<std::string>& ids) {
        coordinator.runFollowUp(ids);
    }
    // The summary job's body on this thread, outside the lane.
    static JobReport regenerateSummaryBody(const std::string& id, const Config& config,
                                           const SyncCoordinator::Dependencies& deps) {
        JobControl control(JobKind::regenerateSummary, std::make_shared<ProgressChannel>(8));
        return SyncCoordinator::runRegenerateSummary(id, config, deps, control, {});
    }
    // Waits until every follow-up started so far has ended.
    static void joinFollowUps(SyncCoordinator& coordinator) {
        std::vector<SyncCoordinator::FollowUp> followUps;
        {
            std::lock_guard lock(coordinator.mutex_);
            followUps = std::move(coordinator.followUps_);
        }
        for (auto& followUp : followUps) followUp.thread.join();
    }
};

}  // namespace ruvel

namespace ruvel::test {

class CoordinatorFixture : public ::testing::Test {
protected:
    TempDir temp;
    LogCapture log;

    Config baseConfig() const {
        Config config = Config::defaults(temp / "home", temp / "app");
        config.paths.archive = temp / "home" / "Plaud";
        return config;
    }
    SyncCoordinator::Dependencies baseDeps() const {
        SyncCoordinator::Dependencies deps;
        deps.trash = Trash([](const std::filesystem::path&) {});
        deps.sleeper = Sleeper::none();
        return deps;
    }
    std::filesystem::path appFolder() const { return temp / "app"; }
};

}  // namespace ruvel::test
