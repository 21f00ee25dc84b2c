#pragma once
// The job coordinator as the application model uses it: the operations of
// SyncCoordinator, blocking as they are there, and its three channels.
// CoreCoordinator passes them to the real one; the tests fake them. A call is
// made on a worker thread, never on the GUI thread: a sync holds its caller
// for minutes. A call that takes a stop token gives up, or cancels its job,
// once the stop is requested. Jobs end with a report, never an error; the
// few calls that fail say so where they are declared.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/Channel.h"
#include "Base/JobKind.h"
#include "Base/JobProgress.h"
#include "Config/Config.h"
#include "Config/Settings.h"
#include "Editor/RecordingChange.h"
#include "Jobs/JobReport.h"
#include "Models/ModelChoice.h"
#include "Models/ModelProvider.h"
#include "Record/CapturePermissions.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelStatus.h"
#include "Status/AppFacts.h"
#include "Status/DiagnosticCheck.h"
#include "Status/LiveBalance.h"
#include "Status/Snapshot.h"

namespace ruvel {

class Coordinator {
public:
    virtual ~Coordinator() = default;

    // The kind of each job as it starts, none as it ends.
    virtual Channel<std::optional<JobKind>>& runningJobs() = 0;
    // The running job's progress, none as it ends.
    virtual Channel<std::optional<JobProgress>>& progressUpdates() = 0;
    // The reports of the jobs the coordinator starts by itself.
    virtual Channel<JobReport>& followUpReports() = 0;

    // Queries, outside the job lane.
    virtual Config config() const = 0;
    virtual Snapshot snapshot(const AppFacts& facts) const = 0;
    virtual std::optional<std::string> nickname(std::stop_token stop) const = 0;
    virtual std::optional<LiveBalance> liveBalance(std::stop_token stop) const = 0;
    // Throws ModelListError.
    virtual std::vector<ModelInfo> models(ModelProvider provider, ModelCapability capability, std::stop_token stop) = 0;
    virtual std::vector<DiagnosticCheck> diagnostics(std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                                     const CapturePermissions& permissions) const = 0;
    virtual SpeechModelStatus speechModelStatus(const std::string& modelID) const = 0;

    // Jobs of the lane: each ends with a report.
    virtual JobReport sync(bool full, JobOrigin origin, std::stop_token stop) = 0;
    virtual JobReport retryFailed(JobOrigin origin, std::stop_token stop) = 0;
    virtual JobReport retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop) = 0;
    virtual JobReport unqueue(const std::vector<std::string>& ids, JobOrigin origin) = 0;
    virtual JobReport renderTranscripts(JobOrigin origin) = 0;
    virtual JobReport editRecording(const std::string& id, const RecordingChange& change) = 0;
    virtual JobReport deleteRecordings(const std::vector<std::string>& ids) = 0;
    virtual JobReport regenerateSummary(const std::string& id, std::stop_token stop) = 0;
    virtual JobReport login(std::stop_token stop) = 0;
    virtual JobReport logout(std::stop_token stop) = 0;
    virtual JobReport saveModelKey(ModelProvider provider, const std::string& key, std::stop_token stop) = 0;
    virtual JobReport removeModelKey(ModelProvider provider, std::stop_token stop) = 0;

    // Control of the running job; none of these waits for a job but cancelAndWait.
    virtual void cancelRetranscribe() = 0;
    virtual void cancel(JobKind kind) = 0;
    virtual bool requestStop(JobKind kind) = 0;
    virtual void beginQuitting() = 0;
    virtual void cancelAndWait() = 0;

    // Throws SettingsChangeError and then changes nothing.
    virtual Config saveSettings(const Settings& settings) = 0;
    // Throws SpeechModelError, or Cancelled once `stop` is requested.
    virtual SpeechModelFiles::State downloadSpeechModel(const std::string& modelID,
                                                        const SpeechModelDownloader::Progress& progress,
                                                        std::stop_token stop) = 0;
    // Throws SpeechModelError.
    virtual void removeSpeechModels() = 0;
};

}  // namespace ruvel
