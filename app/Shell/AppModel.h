#pragma once
// The one application model: the state every view reads, as observable
// values that notify only on a real change, and the members every view
// calls. It owns the services, the job coordinator (none when the settings
// cannot be read, which leaves every job inert) and the meeting recorder.
// Made once from the process environment and the bundle of seams; never
// fails. Everything runs on one thread, the executor's (the GUI thread in the
// program): blocking core calls are awaited on worker threads, one thread per
// call, and resume there. Destruction stops and joins every worker first; a
// task that resumes after the model is gone is dropped.

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Environment.h"
#include "Base/JobKind.h"
#include "Base/JobProgress.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Base/TaskChannel.h"
#include "Base/Workers.h"
#include "Config/Config.h"
#include "Config/SettingsDraft.h"
#include "Jobs/JobReport.h"
#include "Models/ModelProvider.h"
#include "Shell/AppSeams.h"
#include "Shell/AppServices.h"
#include "Shell/Coordinator.h"
#include "Shell/GuiExecutor.h"
#include "Shell/MainPane.h"
#include "Shell/MeetingRecorder.h"
#include "Shell/ModelLists.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelStatus.h"
#include "Status/DiagnosticCheck.h"
#include "Status/LiveBalance.h"
#include "Status/Snapshot.h"
#include "Status/Warning.h"
#include "Time/Timestamp.h"

namespace ruvel {

class AppModel : public QObject {
public:
    // Loads the configuration for the user `environment` names and starts up
    // on a later turn of the executor.
    AppModel(const Environment& environment, AppSeams seams);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    AppServices& services() { return *services_; }
    // None when the settings cannot be read.
    Coordinator* coordinator() { return coordinator_.get(); }
    MeetingRecorder& recorder() { return *recorder_; }
    // "The settings cannot be read: …", or none.
    const std::optional<std::string>& configError() const { return configError_; }
    // The start-up the constructor began; done once it has run to its end.
    const TaskHandle<void>& startup() const { return *startup_; }

private:
    // Held while the model lives; its tasks hold it weakly.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    std::unique_ptr<GuiExecutor> guiExecutor_;
    Executor& executor_;
    std::unique_ptr<UrlOpener> urlOpener_;
    TaskChannel<std::optional<JobKind>> runningJobs_;
    TaskChannel<std::optional<JobProgress>> progressUpdates_;
    TaskChannel<JobReport> followUpReports_;

    std::unique_ptr<AppServices> services_;
    std::unique_ptr<Coordinator> coordinator_;
    std::unique_ptr<MeetingRecorder> recorder_;
    std::optional<std::string> configError_;
    std::optional<TaskHandle<void>> startup_;

public:
    // The configuration in use.
    Published<std::optional<Config>> config;
    Published<std::optional<Snapshot>> snapshot;
    // The snapshot's warnings, in order.
    Published<std::vector<Warning>> warnings;
    // The kind of the job in the coordinator's lane.
    Published<std::optional<JobKind>> running;
    Published<std::optional<JobProgress>> progress;
    // The Plaud account's name.
    Published<std::optional<std::string>> nickname;
    // The ElevenLabs balance read in this run.
    Published<std::optional<LiveBalance>> liveBalance;
    Published<bool> balanceRefreshing{false};
    Published<std::optional<SpeechModelStatus>> speechModel;
    Published<std::optional<SpeechModelDownload>> speechDownload;
    Published<std::optional<std::string>> speechModelError;
    std::optional<TaskHandle<void>> speechDownloadTask;
    Published<std::vector<DiagnosticCheck>> diagnostics;
    Published<bool> diagnosticsRunning{false};
    // The one-line result or error under the controls.
    Published<std::optional<std::string>> message;
    // Providers whose key field is open for a change.
    Published<std::set<ModelProvider>> editingModelKeys;
    // The key field to focus when the settings open.
    Published<std::optional<ModelProvider>> keyFieldRequest;
    // The provider whose key job runs.
    Published<std::optional<ModelProvider>> modelKeyJobProvider;
    Published<std::map<ModelListKey, ModelListState>> modelLists;
    // Per list, raised when a load starts or the list is dropped, so that a late answer is ignored.
    std::map<ModelListKey, std::int64_t> modelListGeneration;
    // Opens a window by its identifier; handed over by the tray.
    std::function<void(const std::string& window)> openWindowAction;
    // The main window opens as soon as the action is handed over.
    bool openMainPending = false;
    Published<MainPane> pane{MainPane::overview};
    Published<SettingsDraft> settingsDraft;
    Published<bool> recordingsLoading{false};
    Published<std::optional<Timestamp>> recordingsLoadedAt;
    // The archive could not be read at the last load of the list.
    Published<bool> recordingsUnreadable{false};
    // The Recordings pane is on screen.
    bool recordingsVisible = false;
    std::int64_t recordingsGeneration = 0;
    // The pending reload of the list.
    std::optional<TaskHandle<void>> progressReload;
    // The pass step that last scheduled a reload of the list.
    std::optional<PassProgress> reloadedFor;
    // The recordings of the last transcribe-again request.
    std::vector<std::string> retranscribeIDs;
    Published<std::optional<std::string>> retranscribeNote;
    // The recording shown on its page.
    Published<std::optional<std::string>> openRecordingID;
    // Why the page cannot be shown.
    Published<std::optional<std::string>> detailError;
    std::int64_t detailGeneration = 0;

    // Reads the status again: the snapshot with what only the application
    // knows, the configuration in force and the warnings. Nothing without a
    // coordinator.
    Task<void> refresh();
    // Brings up the main window, on `pane` when one is given.
    void openMain(std::optional<MainPane> pane);
    // Reads the live ElevenLabs balance; one reading at a time.
    Task<void> refreshBalance();

private:
    SyncCoordinator::Dependencies dependencies(const Config& loaded, AppSeams& seams);
    // The start-up: the coordinator's streams, the permission prompt, the
    // recovery of unfinished recordings, the status, the window when a login
    // is needed, the account's name and the balance.
    Task<void> start();
    // Applies the coordinator's three streams, each in its order.
    Task<void> applyRunningJobs();
    Task<void> applyProgress();
    Task<void> applyFollowUpReports();
    // Reads `from` on a worker until the model goes, handing each value on in order.
    template <class T>
    void forward(Channel<T>& from, TaskChannel<T>& to);
    // Spawns a task of the model: it is dropped at its next resumption once the model is gone.
    template <class T>
    TaskHandle<T> spawnTask(Task<T> task);

    void progressChanged(std::optional<JobProgress> newProgress);
    // Folds a report into the model: its message, the account's name, the
    // notifications of a background job, the status.
    Task<void> finished(JobReport report);
    // A report of the recorder: its notifications whatever the origin, then the report.
    Task<void> recordingFinished(JobReport report);

    // Last: destroyed first, stopping and joining every call in flight while
    // the coordinator and the executor they use still exist.
    Workers workers_;
};

}  // namespace ruvel
