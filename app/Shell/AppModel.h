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
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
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
#include "Editor/RecordingChange.h"
#include "Jobs/JobReport.h"
#include "Models/ModelProvider.h"
#include "Notify/Notification.h"
#include "Record/CapturePermission.h"
#include "Record/RecordingMode.h"
#include "Shell/AppSeams.h"
#include "Shell/AppServices.h"
#include "Shell/Coordinator.h"
#include "Shell/GuiExecutor.h"
#include "Shell/MainPane.h"
#include "Shell/MeetingRecorder.h"
#include "Shell/ModelLists.h"
#include "Shell/PageDraft.h"
#include "Shell/SystemSettings.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelStatus.h"
#include "Status/DetailText.h"
#include "Status/DiagnosticCheck.h"
#include "Status/LiveBalance.h"
#include "Status/LocalRecordingDetail.h"
#include "Status/ProgressText.h"
#include "Status/RecordingRow.h"
#include "Status/RetranscribeEstimate.h"
#include "Status/Snapshot.h"
#include "Status/Warning.h"
#include "Theme/IconState.h"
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
    // The thread every member runs on, where views await the model's tasks.
    Executor& executor() { return executor_; }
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
    std::function<std::vector<RecordingRow>(const Config&, Timestamp, const std::vector<RecordingRow>&)>
        loadRecordingList_;
    std::function<LocalRecordingDetail(const Config&, const std::string&)> loadRecordingDetail_;
    TaskChannel<JobReport> followUpReports_;

    std::unique_ptr<AppServices> services_;
    std::unique_ptr<Coordinator> coordinator_;
    std::unique_ptr<MeetingRecorder> recorder_;
    std::unique_ptr<SystemSettings> systemSettings_;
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
    // Why the latest save of a provider's key failed, for its key row to show
    // until its field changes; none after a success or a cancel.
    Published<std::map<ModelProvider, std::string>> keyProblems;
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
    // The rows of the last completed load of the list.
    Published<std::vector<RecordingRow>> recordings;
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
    // What the recording's page shows.
    Published<std::optional<LocalRecordingDetail>> detail;
    // Why the page cannot be shown.
    Published<std::optional<std::string>> detailError;
    std::int64_t detailGeneration = 0;
    // The unsaved typing of each recording's page while the page is away.
    std::map<std::string, PageDraft> pageDrafts;

    // Reads the live ElevenLabs balance; one reading at a time.
    Task<void> refreshBalance();

    // Jobs, their progress and their reports. Every command starts its job
    // through one runner, and every report, whoever started the job, is
    // folded into the model in one place.
    //
    // The jobs whose progress the Recordings pane and the sync card show.
    static constexpr std::array passJobs{
        JobKind::sync,         JobKind::fullCheck,         JobKind::transcription,    JobKind::retryFailed,
        JobKind::retranscribe, JobKind::renderTranscripts, JobKind::regenerateSummary};
    // How long a pass step waits before it reloads the list.
    static constexpr std::chrono::milliseconds progressReloadDelay{1500};

    // Reads the status again: the permissions, the old agent, the login item,
    // the snapshot with what only the application knows, the configuration in
    // force and the warnings; closes the key fields and drops the model lists
    // of providers no longer ready, and loads again the lists dropped for a
    // new key or endpoint of a provider still ready. Of overlapping refreshes,
    // a result older than one already applied is dropped. Nothing without a
    // coordinator.
    Task<void> refresh();
    // The periodic sync, in the background: a refusal because a job runs is
    // only logged. Called by the scheduler; nothing without a coordinator.
    Task<void> scheduledSync();
    // A recording first, then a running job, then warnings that need the user.
    IconState iconState() const;
    // The progress of a running pass job, also before its first step; none otherwise.
    std::optional<ProgressText> passProgress() const;
    // A stop after the recording in hand was asked of the running job.
    bool stopPending() const;
    // Brings up the main window, on `pane` when one is given; without the
    // window action yet, the window opens once it is handed over.
    void openMain(std::optional<MainPane> pane);
    // Spawns a task of the model (a view's too): it is dropped at its next
    // resumption once the model is gone.
    template <class T>
    TaskHandle<T> spawnTask(Task<T> task);
    // The main window closed: the player stops, the page, the settings
    // draft, the key fields and the model lists go; the pane and the list stay.
    void mainWindowClosed();

    // User commands. Each returns at once; a job goes through the runner,
    // and a command that cannot start one now does nothing or says why in
    // `message`.
    void syncNow();
    void fullCheck();
    void logIn();
    void logOut();
    void retryFailed();
    // Nothing for no ids; says why when it cannot start.
    void retranscribe(std::vector<std::string> ids);
    void unqueue(std::vector<std::string> ids);
    // Nothing for no ids; says why when a job runs or without settings.
    void deleteRecordings(std::vector<std::string> ids);
    // Changes the recording open now; `saved` runs once the change is stored.
    // Nothing while a job runs.
    void edit(RecordingChange change, std::function<void()> saved = {});
    // Of the recording open now, when a summary can be asked for.
    void regenerateSummary();
    // Reach the running job directly, from this thread: the coordinator never
    // holds its lock across a job.
    void cancelRetranscribe();
    void cancelJob(JobKind kind);
    void stopJob(JobKind kind);
    // The recorder says itself why a start failed.
    void startRecording(RecordingMode mode);
    void openArchive();
    // Opens the settings on `provider`'s key field; `edit` opens the field for a change.
    void openKeys(ModelProvider provider, bool edit);
    void openNotificationSettings();
    // Removes the old background agent on a worker; says so when it cannot.
    void removeLegacyAgent();
    // The action of a warning's button, with the warning's provider and permission.
    void perform(WarningAction action, std::optional<ModelProvider> provider,
                 std::optional<CapturePermission> permission);
    // Whether `perform` would do anything for the action: a page of the
    // desktop's settings that this desktop lacks gets no button.
    bool offers(WarningAction action, std::optional<ModelProvider> provider,
                std::optional<CapturePermission> permission) const;

    // Questions the views ask before they offer an action; each computed
    // from the state as it is now.
    //
    // Why transcribing again cannot start now; none when it can.
    std::optional<std::string> retranscribeUnavailableReason() const;
    // "2 recordings, 1.5 hours, about 1,503 credits (balance: …)": the count,
    // the hours and the engine's cost, in the user's locale.
    std::string retranscribeSummary(const std::vector<std::uint64_t>& durationsMs) const;
    // The same for the rows of `recordings` that `ids` names, each once.
    std::string retranscribeSummary(const std::vector<std::string>& ids) const;
    RetranscribeEstimate retranscribeEstimate(const std::vector<std::uint64_t>& durationsMs) const;
    // Why no summary can be written now; none when one can.
    std::optional<std::string> summaryUnavailableReason() const;
    bool canAskForSummary() const;
    // Why `action` waits for the running job; none while none runs.
    std::optional<std::string> busyExplanation(DetailText::Action action) const;

    // Keys, the balance, the model lists and the on-device speech model.
    //
    // Checks and stores a key as a job; on success the key field closes and
    // the provider's lists go. Nothing without a coordinator or while a job runs.
    void saveModelKey(ModelProvider provider, std::string key);
    // Drops the reason the latest save of the provider's key failed.
    void forgetKeyProblem(ModelProvider provider);
    void removeModelKey(ModelProvider provider);
    // Makes sure the list is loaded or loading; `force` drops it first.
    void loadModels(ModelListKey key, bool force);
    // Downloads the model on a worker, its progress in `speechDownload`;
    // nothing while one runs. Ends with the model's status read again.
    void downloadSpeechModel(std::string modelID);
    // Asks the running download to stop; it then ends without an error.
    void cancelSpeechDownload();
    // Removes every downloaded speech model, then reads `modelID`'s status again.
    Task<void> removeSpeechModels(std::string modelID);
    // Reads `modelID`'s status on a worker into `speechModel`, unless a later
    // reading was asked for meanwhile. Nothing without a coordinator.
    Task<void> refreshSpeechModel(std::string modelID);

    // The settings, the login item and the diagnostics. Each returns none on
    // success, otherwise the text the caller shows; a failure changes nothing
    // of the model, so the caller keeps the user's edits.
    //
    // Stores `settings` through the coordinator, then applies what follows:
    // the configuration, the scheduler's interval, the transcripts rendered
    // again in a job of their own when the global speaker names or the
    // archive folder changed, the status, and the model lists of providers
    // whose endpoint moved dropped, those shown loaded again when usable.
    // Without settings: the start-up error.
    Task<std::optional<std::string>> saveSettings(Settings settings);
    // Registers or unregisters the login item, then stores the choice;
    // without settings only the item changes.
    Task<std::optional<std::string>> setStartAtLogin(bool enabled);
    // Gives the speaker of the library `id` the global name `name` (cleaned;
    // one that cleans to nothing removes it), then loads the open page again.
    Task<std::optional<std::string>> nameLibrarySpeaker(std::string id, std::string name);
    // Reads the permissions and the login item again and runs the checks
    // into `diagnostics`; one run at a time, nothing without a coordinator.
    Task<void> runDiagnostics();

    // The recordings list and the recording's page. The archive is read on a
    // worker; a result is applied only while no newer load began and, for
    // the page, while the same recording is still open.
    //
    // Loads the list; a quiet load leaves the loading flag alone. An archive
    // that cannot be read empties the list and says so.
    Task<void> loadRecordings(bool quiet);
    // Shows the page of `id`, the player stopped, and loads its detail.
    void openRecording(std::string id);
    // Loads the open recording's detail again; the player follows its media.
    Task<void> loadDetail();
    // The page's back action: the player stops and the page closes, a load in flight is ignored.
    void closeRecording();

private:
    SyncCoordinator::Dependencies dependencies(const Config& loaded, AppSeams& seams);
    // The start-up: the coordinator's streams, the permission prompt, the
    // recovery of unfinished recordings, the status, the window when a login
    // is needed, the account's name and the balance.
    Task<void> start();
    // Applies the coordinator's three streams, each in its order: the
    // follow-up reports one after the other, as each may wait.
    void runningChanged(std::optional<JobKind> kind);
    Task<void> applyFollowUpReports();
    // Reads `from` on a worker until the model goes, handing each value on in order.
    template <class T>
    void forward(Channel<T>& from, TaskChannel<T>& to);
    // The same for a stream applied at once: posted to the executor's
    // thread, what has queued up in one post, which costs that thread less
    // than a task woken for each value (progress comes many times a second).
    template <class T>
    void forward(Channel<T>& from, void (AppModel::*apply)(T));

    // A job: one call of the coordinator, made on a worker thread.
    using Job = std::function<JobReport(Coordinator& coordinator, std::stop_token stop)>;
    // Clears the message and runs `job`; `after`, then `finished`, take its
    // report back on the executor's thread. Nothing without a coordinator.
    void run(Job job, std::function<void(const JobReport&)> after = {});
    Task<void> runJob(Job job, std::function<void(const JobReport&)> after, std::uint64_t jobsEndedBefore);
    // Folds a report into the model: its message, the account's name, the
    // notifications of a background job, the status, then what the job may
    // have changed of the list and the page. `jobsEndedBefore`, the jobs seen
    // ending when the report's job was asked for, tells a refusal for a busy
    // lane whose job has ended since: it says nothing any more.
    Task<void> finished(JobReport report, std::optional<std::uint64_t> jobsEndedBefore = std::nullopt);
    // Shows `text`, which answers the job running now; it goes once that job ends.
    void answerRunningJob(std::string text);
    // A report of the recorder: its notifications whatever the origin, then the report.
    Task<void> recordingFinished(JobReport report);
    // Applies a step of the running job: the page reloads once the pass
    // leaves the open recording, and the visible list reloads quietly a
    // while after a step of the whole pass, one pending reload at a time.
    void progressChanged(std::optional<JobProgress> newProgress);
    Task<void> reloadAfterProgress();
    // The user's answer to a notification.
    void handle(const NotificationResponse& response);
    // Forgets a model list; its counter rises, so that a late answer is ignored.
    void dropModelList(const ModelListKey& key);
    // Drops the lists of `provider` held now; gives their keys, text first.
    std::vector<ModelListKey> dropModelLists(ModelProvider provider);
    Task<void> loadModelList(ModelListKey key, std::int64_t generation);
    // After a key change of ElevenLabs: the balance is forgotten and, when
    // `read` and ElevenLabs transcribes, read again.
    void balanceKeyChanged(bool read);
    // The end of a key job of `provider`: on success its lists are loaded again.
    void keyJobEnded(ModelProvider provider, const JobReport& report);
    // The key or the endpoint of `provider` changed: drops its lists held now,
    // which the next refresh loads again once it knows the provider is still
    // ready. The lists shown never wait for a load nobody starts.
    void reloadModelLists(ModelProvider provider);
    Task<void> runSpeechDownload(std::string modelID, std::stop_source stop, std::uint64_t generation);
    Task<void> removeLegacyAgentTask();
    // Renders every transcript with the names just saved. Refused because a
    // job runs, it is only logged: the next sync renders them.
    Task<void> renderTranscripts();
    // Reads the model's status and the snapshot again.
    Task<void> readSpeechModel(std::string modelID);
    // Tells the progress of one download from that of another.
    std::uint64_t speechDownloads_ = 0;
    // Readings of the speech model's status asked for, so that only the last one asked is applied.
    std::uint64_t speechModelReads_ = 0;
    std::stop_source speechDownloadStop_;
    // The jobs seen ending, and the message that answers the job running
    // now, which goes when that job ends.
    std::uint64_t jobsEnded_ = 0;
    std::optional<std::string> runningJobAnswer_;
    // Refreshes counted as they start, and the newest one applied.
    std::uint64_t refreshesStarted_ = 0;
    std::uint64_t refreshApplied_ = 0;
    // Lists to load again, and the refreshes started before they were dropped,
    // whose reading of the keys is older than the change.
    std::set<ModelListKey> listsToReload_;
    std::uint64_t listsDroppedAfter_ = 0;

    // Points the player at `media`: a new recording from the start, paused;
    // the same file untouched; another file of it where it was, as it was.
    void follow(const Playback::Media& media);

    // Last: destroyed first, stopping and joining every call in flight while
    // the coordinator and the executor they use still exist.
    Workers workers_;
};

template <class T>
TaskHandle<T> AppModel::spawnTask(Task<T> task) {
    return spawn(executor_, std::weak_ptr<const void>(lifetime_), std::move(task));
}

}  // namespace ruvel
