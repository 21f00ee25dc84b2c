/*
 * Adapts the core's `SyncCoordinator` to the `Coordinator` interface by passing each call straight
 * on. It adds no thread, lock, cache or error handling, so blocking, results and exceptions reach
 * the caller just as the core gives them. The one thing it holds is a shared pointer to the core,
 * which `core()` also hands out so that the recorder works with the same object.
 */
#pragma once
// The coordinator of the program: every call goes to the core's SyncCoordinator.

#include <memory>
#include <utility>

#include "Jobs/SyncCoordinator.h"
#include "Shell/Coordinator.h"

namespace ruvel {

class CoreCoordinator final : public Coordinator {
public:
    // Both arguments are taken by value and moved on into the core. The core is made here, so
    // `core_` is set from the start and the methods below use it without a null check.
    CoreCoordinator(Config config, SyncCoordinator::Dependencies dependencies)
        : core_(std::make_shared<SyncCoordinator>(std::move(config), std::move(dependencies))) {}

    // For the recorder, which calls the recording lane itself.
    const std::shared_ptr<SyncCoordinator>& core() const { return core_; }

    // The three channels are the core's own, returned by reference: nothing is buffered here, and
    // a reference is good only while the core lives.
    Channel<std::optional<JobKind>>& runningJobs() override { return core_->runningJobs(); }
    Channel<std::optional<JobProgress>>& progressUpdates() override { return core_->progressUpdates(); }
    Channel<JobReport>& followUpReports() override { return core_->followUpReports(); }

    Config config() const override { return core_->config(); }
    Snapshot snapshot(const AppFacts& facts) const override { return core_->snapshot(facts); }
    std::optional<std::string> nickname(std::stop_token stop) const override { return core_->nickname(stop); }
    std::optional<LiveBalance> liveBalance(std::stop_token stop) const override { return core_->liveBalance(stop); }
    // An exception such as `ModelListError` passes through unchanged; the caller has to catch it.
    std::vector<ModelInfo> models(ModelProvider provider, ModelCapability capability, std::stop_token stop) override {
        return core_->models(provider, capability, stop);
    }
    std::vector<DiagnosticCheck> diagnostics(std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                             const CapturePermissions& permissions) const override {
        return core_->diagnostics(notificationsAllowed, loginItem, permissions);
    }
    SpeechModelStatus speechModelStatus(const std::string& modelID) const override {
        return core_->speechModelStatus(modelID);
    }

    // Runs on the calling thread and returns only with the report. The token is the caller's own,
    // so a stop requested there reaches the core directly.
    JobReport sync(bool full, JobOrigin origin, std::stop_token stop) override {
        return core_->sync(full, origin, stop);
    }
    JobReport retryFailed(JobOrigin origin, std::stop_token stop) override { return core_->retryFailed(origin, stop); }
    JobReport retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop) override {
        return core_->retranscribe(ids, origin, stop);
    }
    // Takes no stop token, so the caller has no token with which to give up this call.
    JobReport unqueue(const std::vector<std::string>& ids, JobOrigin origin) override {
        return core_->unqueue(ids, origin);
    }
    JobReport renderTranscripts(JobOrigin origin) override { return core_->renderTranscripts(origin); }
    JobReport editRecording(const std::string& id, const RecordingChange& change) override {
        return core_->editRecording(id, change);
    }
    JobReport deleteRecordings(const std::vector<std::string>& ids) override { return core_->deleteRecordings(ids); }
    JobReport regenerateSummary(const std::string& id, std::stop_token stop) override {
        return core_->regenerateSummary(id, stop);
    }
    JobReport login(std::stop_token stop) override { return core_->login(stop); }
    JobReport logout(std::stop_token stop) override { return core_->logout(stop); }
    JobReport saveModelKey(ModelProvider provider, const std::string& key, std::stop_token stop) override {
        return core_->saveModelKey(provider, key, stop);
    }
    JobReport removeModelKey(ModelProvider provider, std::stop_token stop) override {
        return core_->removeModelKey(provider, stop);
    }

    void cancelRetranscribe() override { core_->cancelRetranscribe(); }
    void cancel(JobKind kind) override { core_->cancel(kind); }
    bool requestStop(JobKind kind) override { return core_->requestStop(kind); }
    void beginQuitting() override { core_->beginQuitting(); }
    // Unlike the other controls this one waits, so the calling thread is held until the core
    // returns.
    void cancelAndWait() override { core_->cancelAndWait(); }

    // Returns the configuration the core answers with; a `SettingsChangeError` goes to the caller.
    Config saveSettings(const Settings& settings) override { return core_->saveSettings(settings); }
    // `progress` is passed by reference and called from within the core, not wrapped here, so it
    // has to cope with whatever thread the core calls it on.
    SpeechModelFiles::State downloadSpeechModel(const std::string& modelID,
                                                const SpeechModelDownloader::Progress& progress,
                                                std::stop_token stop) override {
        return core_->downloadSpeechModel(modelID, progress, stop);
    }
    void removeSpeechModels() override { core_->removeSpeechModels(); }

private:
    // Shared rather than sole ownership: whoever took a copy from `core()` keeps the core alive
    // after this object is gone.
    std::shared_ptr<SyncCoordinator> core_;
};

}  // namespace ruvel
