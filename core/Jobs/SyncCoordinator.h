#pragma once
// The one entry through which the application starts long work. Jobs run one
// at a time, each on its own thread with copies of the configuration and the
// dependencies taken when it started, under the sync lock; a job asked for
// while another runs, while the app quits or (for most kinds) while the old
// background agent is installed is refused with a report, never an error.
// The running kind, the progress and follow-up reports are published on
// bounded channels. Public calls may come from any thread; the coordinator's
// own lock is never held while a job body, the agent test or the lock runs,
// so stop, cancel and queries never wait for a job.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Archive/Trash.h"
#include "Base/Channel.h"
#include "Base/Environment.h"
#include "Config/Config.h"
#include "Editor/RecordingChange.h"
#include "Files/SyncLock.h"
#include "HTTP/Transport.h"
#include "Jobs/JobControl.h"
#include "Jobs/JobReport.h"
#include "Models/ModelClient.h"
#include "Plaud/Auth.h"
#include "Plaud/PlaudClient.h"
#include "Record/RecordingMode.h"
#include "Record/RecordingStore.h"
#include "Record/VideoSpace.h"
#include "Refine/RefinePass.h"
#include "Speech/SpeechEngine.h"
#include "Speech/SpeechModelDownloader.h"
#include "Speech/SpeechModelStatus.h"
#include "Status/DiagnosticCheck.h"
#include "Status/Snapshot.h"
#include "Time/TimeZone.h"
#include "Time/WallClock.h"
#include "Transcribe/TranscribePass.h"

namespace ruvel {

class SyncCoordinator {
public:
    // What the application injects; fixed for the coordinator's life.
    struct Dependencies {
        std::shared_ptr<Transport> api;      // the Plaud API
        std::shared_ptr<Transport> storage;  // audio downloads from the cloud storage
        std::shared_ptr<Transport> scribe;   // hosted speech engines; null: each user makes its own
        std::shared_ptr<Transport> models;   // language-model providers; null: each user makes its own
        std::shared_ptr<Transport> hub;      // the model hub of the on-device speech models; null: its own
        std::string hubBase;
        WallClock clock = WallClock::system();
        TimeZone timeZone = TimeZone::current();
        // Opens the sign-in page; tells `failed` when no browser opened it, and
        // ends what it started when `ended` stops (Auth::BrowserOpener).
        std::function<void(const std::string& url, Auth::BrowserFailed failed, std::stop_token ended)> openBrowser;
        // Whether the old background agent is still installed.
        std::function<bool()> legacyAgentPresent = [] { return false; };
        Trash trash = Trash::system();
        Environment environment;

        // Spacing, retries, waits, link policy, refresh and clock of the Plaud client.
        PlaudClient::Options clientOptions{
            Duration::milliseconds(250), RetryPolicy::standard, Sleeper::task(), LinkPolicy::strict, true,
            WallClock::system()};
        // Whether a transcription pass can be made now for this configuration.
        std::function<bool(const Config&)> canTranscribe = [](const Config&) { return false; };
        // The waits between retries of the model and ElevenLabs clients the coordinator makes.
        Sleeper sleeper = Sleeper::task();
        // The sign-in's endpoints, callback port and time-out for a configuration.
        std::function<LoginParameters(const Config&)> loginParameters = LoginParameters::from;
        // The speech engine of this computer, when it has one.
        std::shared_ptr<const SpeechEngine> speech;
        // The free bytes of the volume of a folder (VideoSpace::freeBytes).
        std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)> freeBytes =
            VideoSpace::freeBytes;
    };

    // Runs inside the job's thread with the job's copies; never throws.
    using JobBody = std::function<JobReport(const Config& config, const Dependencies& deps, JobOrigin origin,
                                            JobControl& control, std::stop_token cancel)>;

    static constexpr std::array stoppableJobs{JobKind::sync, JobKind::fullCheck, JobKind::transcription,
                                              JobKind::retryFailed};
    static bool isStoppable(JobKind kind);

    SyncCoordinator(Config config, Dependencies dependencies);
    // Cancels the running job, waits for it, then finishes the three channels.
    ~SyncCoordinator();
    SyncCoordinator(const SyncCoordinator&) = delete;
    SyncCoordinator& operator=(const SyncCoordinator&) = delete;

    Config config() const;
    std::optional<JobKind> running() const;
    const Dependencies& dependencies() const { return dependencies_; }
    Channel<std::optional<JobKind>>& runningJobs() { return *runningJobs_; }
    ProgressChannel& progressUpdates() { return *progressUpdates_; }
    Channel<JobReport>& followUpReports() { return *followUpReports_; }
    std::set<ModelProvider> modelServersNotRunning() const;
    bool speechModelLoadFailed() const;

    // The job lane: every job operation is one call of it. Blocks the calling
    // thread until the job ends; a stop of `caller` cancels the job.
    JobReport perform(JobKind kind, JobOrigin origin, JobBody body, std::stop_token caller = {});

    void cancel();
    void cancel(JobKind kind);
    // Passes a stop on to a running job of this kind when it accepts one.
    bool requestStop(JobKind kind);
    // From now on no job starts; the running one is cancelled.
    void beginQuitting();
    // Cancels the running job and waits until its body has returned.
    void cancelAndWait();
    // Later jobs get this configuration; a running one keeps its copy.
    void update(Config config);

    // ---- Account and key jobs, the recording lane, settings and queries ----

    // Signs in to Plaud through the browser; the report carries the account's name.
    JobReport login(std::stop_token caller = {});
    // Always signs out here, also when Plaud cannot be told.
    JobReport logout(std::stop_token caller = {});

    // Checks the typed key with its provider, stores it (0600) and lifts the
    // pauses a rejected key had caused.
    JobReport saveModelKey(ModelProvider provider, const std::string& typed, std::stop_token caller = {});
    JobReport removeModelKey(ModelProvider provider, std::stop_token caller = {});

    // The recording lane: no job, no sync lock; refused only while the old
    // agent is installed and (but for the finish) while quitting.
    std::optional<std::uint64_t> archiveFreeBytes() const;
    JobReport beginRecording(RecordingMode mode, std::optional<std::uint64_t> freeBytes);
    // Runs while quitting too.
    JobReport finishRecording(const ActiveRecording& recording, RecordingEnd end, const VideoFinish& video);
    // Finishes what earlier runs left unfinished, never a recording begun by
    // this process or still captured by another.
    JobReport recoverRecordings();
    std::set<std::string> recordingsInProgress() const;
    // Stored recordings waiting for a follow-up transcription.
    std::set<std::string> waitingForTranscription() const;

    // Validates and writes the settings, then switches later jobs to them.
    // Throws SettingsChangeError and then changes nothing.
    Config saveSettings(const Settings& settings);
    // The archive scan runs outside the coordinator's lock.
    Snapshot snapshot(const AppFacts& facts) const;
    // The Plaud account's name; none when it cannot be read.
    std::optional<std::string> nickname(std::stop_token stop = {}) const;
    // None without a key or when the balance cannot be read.
    std::optional<LiveBalance> liveBalance(std::stop_token stop = {}) const;
    // Throws ModelListError.
    std::vector<ModelInfo> models(ModelProvider provider, ModelCapability capability, std::stop_token stop = {});
    // No job and no lock: runs beside a job, whose engine it then does not load.
    std::vector<DiagnosticCheck> diagnostics(std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                             const CapturePermissions& permissions) const;
    SpeechModelStatus speechModelStatus(const std::string& modelID) const;
    // One download at a time; a second throws SpeechModelError::busy.
    SpeechModelFiles::State downloadSpeechModel(const std::string& modelID,
                                                const SpeechModelDownloader::Progress& progress,
                                                std::stop_token stop = {});
    // Throws SpeechModelError::busy while a download or a job runs.
    void removeSpeechModels();

    // Sync and transcription jobs. Each ends with a report, never an error.
    //
    // A sync, or with `full` a full check: downloads, then transcribes and
    // processes through the sync run; only a background run has notices.
    JobReport sync(bool full, JobOrigin origin, std::stop_token caller = {});
    JobReport transcribe(JobOrigin origin, std::stop_token caller = {});
    // Gives failed recordings another attempt; with transcription off the
    // processing pass still runs.
    JobReport retryFailed(JobOrigin origin, std::stop_token caller = {});

    // Edits, deletions and the transcribe-again queue.
    //
    // Saves one edit of a recording through the recording editor; an edit of
    // a recording being recorded is refused (`failed`) without entering the lane.
    JobReport editRecording(const std::string& id, const RecordingChange& change);
    // Marks the recordings deleted in state.json, then moves their folders to
    // the Trash; recordings being recorded are left out silently. Nothing is
    // moved when state.json cannot be written.
    JobReport deleteRecordings(const std::vector<std::string>& ids);
    // Queues the recordings to be transcribed again and runs both passes over
    // them; cancelled through cancelRetranscribe it takes them out of the queue.
    JobReport retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token caller = {});
    // Asks the summary model for a new summary and title of one recording;
    // refused with the reason when none can be asked for.
    JobReport regenerateSummary(const std::string& id, std::stop_token caller = {});
    // Takes recordings out of the queue of recordings to transcribe again.
    JobReport unqueue(const std::vector<std::string>& ids, JobOrigin origin);
    // Renders every transcript again when the global speaker names changed.
    JobReport renderTranscripts(JobOrigin origin);
    // Cancels a running transcribe-again job and has it take its recordings
    // out of the queue; does nothing while any other job runs.
    void cancelRetranscribe();

private:
    // The stored key of a provider: the environment's ElevenLabs key first,
    // else the file. Throws ModelKeyStoreError when the file cannot be read.
    static std::optional<APIKey> storedKey(const Config& config, ModelProvider provider);
    static JobReport runRegenerateSummary(const std::string& id, const Config& config, const Dependencies& deps,
                                          JobControl& control, std::stop_token cancel);
    // The key check of a provider with a given key; null when none can be made.
    static std::unique_ptr<ProviderClient> providerClient(ModelProvider provider, const Config& config,
                                                          const std::optional<APIKey>& key, const Dependencies& deps);
    static std::optional<std::string> fetchNickname(const Config& config, const Dependencies& deps,
                                                    std::stop_token stop);
    std::optional<JobReport> laneRefusal(JobKind kind, bool runsWhileQuitting);
    // The store over the archive of a configuration, in the coordinator's time zone.
    RecordingStore recordingStore(const Config& config) const;
    // True: the server answered; false: it was found not running.
    void noteModelServers(const std::map<ModelProvider, bool>& servers);
    void noteModelServersLocked(const std::map<ModelProvider, bool>& servers);

    std::set<std::string> recordingsInProgress_;
    std::set<std::string> begunHere_;
    std::set<std::string> waitingForTranscription_;
    // Held while this process captures a recording, so that another copy never recovers it.
    std::map<std::string, SyncLock> recordingLocks_;
    bool speechDownloading_ = false;
    // Serialises saveSettings, which works on files outside the coordinator's lock.
    std::mutex saveMutex_;

    // The job-specific transcription call of a pass job.
    using TranscriptionCall =
        std::function<TranscribePassReport(const TranscribePass& pass, const WallClock& clock, std::stop_token cancel)>;
    // The body of a job that runs the transcription pass with `options`, then processing.
    static JobBody passJob(JobKind kind, const RefinePassOptions& refine, const TranscribePassOptions& options);
    static JobReport runSync(bool full, JobOrigin origin, const Config& config, const Dependencies& deps,
                             JobControl& control, std::stop_token cancel);
    static JobReport runPass(JobKind kind, JobOrigin origin, const Config& config, const Dependencies& deps,
                             JobControl& control, const RefinePassOptions& refine, const TranscriptionCall& call,
                             std::stop_token cancel);
    static JobReport runRefine(const RefinePass& pass, JobKind kind, JobOrigin origin, const RefinePassOptions& options,
                               const WallClock& clock, const std::optional<JobReport>& transcription,
                               std::stop_token cancel);
    // Starts a follow-up transcription of the waiting recordings on its own
    // thread, when no job runs and the app is not quitting. Called with the
    // coordinator's lock held, so a destructor waiting for the lane never
    // races it.
    void transcribeWaiting();
    // The follow-up job: a busy refusal puts the recordings back to wait, a
    // lock or agent refusal drops them; any other report is published.
    void runFollowUp(const std::set<std::string>& ids);
    // The lane; `whenBusy` runs under the coordinator's lock with a busy refusal.
    JobReport enter(JobKind kind, JobOrigin origin, JobBody body, std::stop_token caller,
                    const std::function<void()>& whenBusy);

    struct FollowUp {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Follow-up threads; finished ones are joined when the next one starts.
    std::vector<FollowUp> followUps_;

    static JobReport runDelete(const std::vector<std::string>& ids, const Config& config, const Dependencies& deps);
    // The number of identifiers taken out of the queue; fails when state.json cannot be written.
    static std::int64_t removeFromQueue(const std::vector<std::string>& ids, const Config& config);
    // Whether a cancelled transcribe-again job takes its recordings out of the queue.
    bool unqueueOnCancel_ = false;
    // Lets the tests mark recordings in progress.
    friend struct SyncCoordinatorProbe;

    struct Task {
        std::stop_source stop;
        std::shared_future<JobReport> report;
    };

    void cancelLocked();

    const Dependencies dependencies_;
    std::shared_ptr<Channel<std::optional<JobKind>>> runningJobs_;
    std::shared_ptr<ProgressChannel> progressUpdates_;
    std::shared_ptr<Channel<JobReport>> followUpReports_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    Config config_;
    std::optional<JobKind> running_;
    std::optional<Task> currentTask_;
    std::shared_ptr<JobControl> currentControl_;
    std::set<ModelProvider> modelServersNotRunning_;
    bool speechModelLoadFailed_ = false;
    bool quitting_ = false;
};

}  // namespace ruvel
