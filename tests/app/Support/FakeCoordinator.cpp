/*
 * Plays the coordinator for tests: calls go to the shared log and end with preset values unless a
 * test holds them. Most methods give `answer` an operation name, a log line, a stop token and a
 * fallback value; those that run a job do so through `job`, which builds a report as the fallback.
 * A call that finds its operation held parks in `await` until `releaseAny` hands it an answer or
 * its stop token ends it. One mutex guards the held names, the parked calls and the recorded
 * arguments, and one condition variable wakes both sides.
 */
#include "Support/FakeCoordinator.h"

#include <utility>

#include "Base/Error.h"

namespace ruvel::test {

namespace {

std::string originText(JobOrigin origin) { return std::string(jobOriginTable.toRaw(origin)); }

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    // The separator goes before each id but the first: "a" and "b" give "a, b", an empty list
    // gives an empty text.
    for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
    return text;
}

}  // namespace

FakeCoordinator::FakeCoordinator(std::shared_ptr<CallLog> log, Config config)
    : configAnswer(std::move(config)), log_(std::move(log)) {}

// Must come before the call it is meant to stop, since `await` looks at the set once, on entry.
// `releaseAny` leaves the name in place, so the next call of the operation waits again.
void FakeCoordinator::hold(const std::string& operation) {
    std::lock_guard lock(mutex_);
    held_.insert(operation);
}

std::size_t FakeCoordinator::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

// Indexed by the order of the downloads, from 0; `at` throws for one that has not begun.
SpeechModelDownloader::Progress FakeCoordinator::downloadProgress(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return downloadProgress_.at(index);
}

std::optional<std::any> FakeCoordinator::await(const std::string& operation, std::string call,
                                               std::stop_token stop) const {
    // Logged before the wait, so a test sees the call in the log while it is still parked.
    log_->add(std::move(call));
    std::unique_lock lock(mutex_);
    // An empty result means "not held"; a held call returns the value it was released with.
    if (!held_.contains(operation)) return std::nullopt;
    // Shared, because `releaseAny` takes the entry off the list before this thread wakes to read
    // the answer from it.
    auto entry = std::make_shared<Call>(Call{operation, std::nullopt});
    waiting_.push_back(entry);
    // Wakes a `releaseAny` that is waiting for this call to arrive. Both sides wait on the same
    // condition variable, so waking just one thread could pick the wrong one.
    changed_.notify_all();
    // False only when a stop was requested and no answer is there; an answer that came first wins.
    // A default token, as the methods without one pass, can never stop the wait.
    if (!changed_.wait(lock, stop, [&] { return entry->answer.has_value(); })) {
        // Taken off under the lock, so that a later release cannot give its answer to a call that
        // has gone.
        waiting_.remove(entry);
        log_->add("abandoned(" + operation + ")");
        throw Cancelled();
    }
    return std::move(entry->answer);
}

bool FakeCoordinator::releaseAny(const std::string& operation, std::any answer, std::chrono::milliseconds deadline,
                                 bool newest) {
    std::unique_lock lock(mutex_);
    // Finds a parked call of the operation, in order of arrival. With sync, login, sync waiting,
    // the first sync is taken, or the third entry when `newest` is set.
    auto find = [&] {
        auto found = waiting_.end();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if ((*it)->operation != operation) continue;
            found = it;
            if (!newest) break;
        }
        return found;
    };
    // Waits for the call to arrive as well, so a test may release it before the other thread has
    // got that far; false once the deadline passes without one.
    if (!changed_.wait_for(lock, deadline, [&] { return find() != waiting_.end(); })) return false;
    // Searched again, as the predicate keeps no iterator; the lock has been held since it was
    // true, so the entry is still there.
    const auto found = find();
    (*found)->answer = std::move(answer);
    // Without this a second release would find the same entry again instead of the next waiting
    // call.
    waiting_.erase(found);
    changed_.notify_all();
    return true;
}

JobReport FakeCoordinator::job(JobKind kind, JobOrigin origin, const std::string& operation, std::string call,
                               std::stop_token stop) {
    // The fallback report is built before any wait, so a `jobProblem` set while the call is parked
    // does not change it.
    return answer(operation, std::move(call), std::move(stop), JobReport::ending(kind, origin, jobProblem));
}

Channel<std::optional<JobKind>>& FakeCoordinator::runningJobs() {
    log_->add("runningJobs");
    return runningJobsChannel;
}

Channel<std::optional<JobProgress>>& FakeCoordinator::progressUpdates() {
    log_->add("progressUpdates");
    return progressChannel;
}

Channel<JobReport>& FakeCoordinator::followUpReports() {
    log_->add("followUpReports");
    return followUpChannel;
}

// No stop token here, so once held this call ends only by a release.
Config FakeCoordinator::config() const { return answer("config", "config", {}, configAnswer); }

// The facts passed in are ignored and not recorded.
Snapshot FakeCoordinator::snapshot(const AppFacts&) const { return answer("snapshot", "snapshot", {}, snapshotAnswer); }

std::optional<std::string> FakeCoordinator::nickname(std::stop_token stop) const {
    return answer("nickname", "nickname", std::move(stop), nicknameAnswer);
}

std::optional<LiveBalance> FakeCoordinator::liveBalance(std::stop_token stop) const {
    return answer("liveBalance", "liveBalance", std::move(stop), liveBalanceAnswer);
}

std::vector<ModelInfo> FakeCoordinator::models(ModelProvider provider, ModelCapability capability,
                                               std::stop_token stop) {
    return answer("models",
                  "models(" + std::string(modelProviderTable.toRaw(provider)) +
                      (capability == ModelCapability::text ? ", text)" : ", speech)"),
                  std::move(stop), std::vector<ModelInfo>{});
}

std::vector<DiagnosticCheck> FakeCoordinator::diagnostics(std::optional<bool> notificationsAllowed,
                                                          LoginItemState loginItem,
                                                          const CapturePermissions& permissions) const {
    {
        // The inner block frees the mutex before the call can park: `await` locks the same one,
        // and a std::mutex must not be locked twice by one thread.
        std::lock_guard lock(mutex_);
        // The false and the nullopt fill the facts that this call does not receive, so a test
        // should not read them as given.
        diagnosticsGiven_ = AppFacts{notificationsAllowed, false, loginItem, std::nullopt, permissions};
    }
    return answer("diagnostics", "diagnostics", {}, std::vector<DiagnosticCheck>{});
}

std::optional<AppFacts> FakeCoordinator::diagnosticsGiven() const {
    std::lock_guard lock(mutex_);
    return diagnosticsGiven_;
}

SpeechModelStatus FakeCoordinator::speechModelStatus(const std::string& modelID) const {
    return answer("speechModelStatus", "speechModelStatus(" + modelID + ")", {},
                  SpeechModelStatus::make(modelID, true, SpeechModelFiles::State::notDownloaded(), std::nullopt));
}

JobReport FakeCoordinator::sync(bool full, JobOrigin origin, std::stop_token stop) {
    // A full check and a plain sync share the operation name "sync", so holding it stops both; the
    // job kind and the "full:" part of the log line tell them apart.
    return job(full ? JobKind::fullCheck : JobKind::sync, origin, "sync",
               std::string("sync(full: ") + (full ? "true" : "false") + ", origin: " + originText(origin) + ")",
               std::move(stop));
}

JobReport FakeCoordinator::retryFailed(JobOrigin origin, std::stop_token stop) {
    return job(JobKind::retryFailed, origin, "retryFailed", "retryFailed(origin: " + originText(origin) + ")",
               std::move(stop));
}

JobReport FakeCoordinator::retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token stop) {
    return job(JobKind::retranscribe, origin, "retranscribe",
               "retranscribe(" + joined(ids) + "; origin: " + originText(origin) + ")", std::move(stop));
}

JobReport FakeCoordinator::unqueue(const std::vector<std::string>& ids, JobOrigin origin) {
    return job(JobKind::unqueue, origin, "unqueue", "unqueue(" + joined(ids) + "; origin: " + originText(origin) + ")",
               {});
}

JobReport FakeCoordinator::renderTranscripts(JobOrigin origin) {
    return job(JobKind::renderTranscripts, origin, "renderTranscripts",
               "renderTranscripts(origin: " + originText(origin) + ")", {});
}

JobReport FakeCoordinator::editRecording(const std::string& id, const RecordingChange& change) {
    {
        std::lock_guard lock(mutex_);
        // The log line carries just the id; the change itself is kept here, in call order, for
        // `edits`.
        edits_.push_back(change);
    }
    return job(JobKind::editRecording, JobOrigin::user, "editRecording", "editRecording(" + id + ")", {});
}

std::vector<std::string> FakeCoordinator::keysGiven() const {
    std::lock_guard lock(mutex_);
    return keysGiven_;
}

std::vector<RecordingChange> FakeCoordinator::edits() const {
    std::lock_guard lock(mutex_);
    return edits_;
}

JobReport FakeCoordinator::deleteRecordings(const std::vector<std::string>& ids) {
    return job(JobKind::deleteRecordings, JobOrigin::user, "deleteRecordings", "deleteRecordings(" + joined(ids) + ")",
               {});
}

JobReport FakeCoordinator::regenerateSummary(const std::string& id, std::stop_token stop) {
    return job(JobKind::regenerateSummary, JobOrigin::user, "regenerateSummary", "regenerateSummary(" + id + ")",
               std::move(stop));
}

JobReport FakeCoordinator::login(std::stop_token stop) {
    return job(JobKind::login, JobOrigin::user, "login", "login", std::move(stop));
}

JobReport FakeCoordinator::logout(std::stop_token stop) {
    return job(JobKind::logout, JobOrigin::user, "logout", "logout", std::move(stop));
}

JobReport FakeCoordinator::saveModelKey(ModelProvider provider, const std::string& key, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the job can park, so a test can check the key while the call is still
        // held.
        keysGiven_.push_back(key);
    }
    // The key itself never reaches the log.
    return job(JobKind::saveModelKey, JobOrigin::user, "saveModelKey",
               "saveModelKey(" + std::string(modelProviderTable.toRaw(provider)) + ")", std::move(stop));
}

JobReport FakeCoordinator::removeModelKey(ModelProvider provider, std::stop_token stop) {
    return job(JobKind::removeModelKey, JobOrigin::user, "removeModelKey",
               "removeModelKey(" + std::string(modelProviderTable.toRaw(provider)) + ")", std::move(stop));
}

// Logged and nothing more: a parked retranscription goes on waiting until it is released or its
// own stop token fires.
void FakeCoordinator::cancelRetranscribe() { log_->add("cancelRetranscribe"); }

void FakeCoordinator::cancel(JobKind kind) { log_->add("cancel(" + std::string(jobKindTable.toRaw(kind)) + ")"); }

bool FakeCoordinator::requestStop(JobKind kind) {
    return answer("requestStop", "requestStop(" + std::string(jobKindTable.toRaw(kind)) + ")", {}, true);
}

void FakeCoordinator::beginQuitting() { log_->add("beginQuitting"); }

// The value is discarded; passing through `answer` lets a test give the call an operation name to
// hold.
void FakeCoordinator::cancelAndWait() { answer("cancelAndWait", "cancelAndWait", {}, true); }

Config FakeCoordinator::saveSettings(const Settings& settings) {
    Config saved = configAnswer;
    saved.settings = settings;
    // The archive path follows the data directory of the new settings, while the other paths stay
    // as they were.
    saved.paths.archive = expandTilde(settings.dataDir, saved.paths.userHome);
    saved = answer("saveSettings", "saveSettings", {}, saved);
    // As the real one: the configuration read afterwards is the saved one.
    configAnswer = saved;
    return saved;
}

SpeechModelFiles::State FakeCoordinator::downloadSpeechModel(const std::string& modelID,
                                                             const SpeechModelDownloader::Progress& progress,
                                                             std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        // Stored before the call can park, so a test can fetch the callback with
        // `downloadProgress` and report progress while the download is held.
        downloadProgress_.push_back(progress);
    }
    return answer("downloadSpeechModel", "downloadSpeechModel(" + modelID + ")", std::move(stop),
                  SpeechModelFiles::State::ready());
}

void FakeCoordinator::removeSpeechModels() { answer("removeSpeechModels", "removeSpeechModels", {}, true); }

}  // namespace ruvel::test
