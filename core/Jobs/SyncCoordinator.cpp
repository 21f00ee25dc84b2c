/*
 * Runs the application's jobs one at a time and lets other threads watch, stop or cancel them.
 * enter claims the lane under the mutex, starts a worker with its own copies, waits for it without
 * the mutex, then records the result and frees the lane. The worker goes through run, which turns
 * exceptions into reports, and guarded, which takes the sync lock around the body. The destructor
 * waits on idle_ until the lane is free.
 */
#include "Jobs/SyncCoordinator.h"

#include <algorithm>

#include "Base/Log.h"
#include "Files/SyncLock.h"

namespace ruvel {

namespace {

JobReport refusal(JobKind kind, JobOrigin origin, Outcome outcome, JobProblem problem) {
    return JobReport::plain(kind, origin, outcome, std::move(problem));
}

// In the job's thread: the old-agent hold, the sync lock, then the body.
JobReport guarded(JobKind kind, JobOrigin origin, const Config& config, const SyncCoordinator::Dependencies& deps,
                  JobControl& control, const SyncCoordinator::JobBody& body, std::stop_token cancel) {
    const std::string kindText(jobKindTable.toRaw(kind));
    // The kind is tested first, so the agent is looked for only when the kind can be held.
    if (heldByLegacyAgent(kind) && deps.legacyAgentPresent()) {
        Log::app.notice("%{public}s held: the old background agent is still installed", kindText);
        return refusal(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::heldByLegacyAgent));
    }
    // Lives until guarded returns, so the lock covers the whole body and is released before the
    // report reaches the caller.
    std::optional<SyncLock> lock;
    try {
        lock.emplace(SyncLock::acquire(config.paths.syncLock()));
    } catch (const Error& error) {
        const auto* appError = dynamic_cast<const AppError*>(&error);
        if (appError && appError->kind() == AppError::Kind::locked) {
            Log::app.notice("%{public}s not started: sync.lock is held", kindText);
            return refusal(kind, origin, Outcome::locked, JobProblem(JobProblem::Kind::locked));
        }
        Log::app.error("cannot take the lock: %s", error.description());
        return refusal(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::failed));
    }
    Log::app.info("job started: %{public}s (%{public}s)", kindText, jobOriginTable.toRaw(origin));
    return body(config, deps, origin, control, cancel);
}

// A body that throws after all still ends with a report.
JobReport run(JobKind kind, JobOrigin origin, const Config& config, const SyncCoordinator::Dependencies& deps,
              JobControl& control, const SyncCoordinator::JobBody& body, std::stop_token cancel) {
    // An exception that left the worker's thread function would end the process. Cancelled has its
    // own handler ahead of the general one, so a cancellation is not logged as a failure.
    try {
        return guarded(kind, origin, config, deps, control, body, cancel);
    } catch (const Cancelled&) {
        return refusal(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::cancelled));
    } catch (const std::exception& error) {
        Log::app.error("%{public}s failed: %s", jobKindTable.toRaw(kind), std::string(error.what()));
        return refusal(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::failed));
    }
}

}  // namespace

bool SyncCoordinator::isStoppable(JobKind kind) {
    return std::find(stoppableJobs.begin(), stoppableJobs.end(), kind) != stoppableJobs.end();
}

SyncCoordinator::SyncCoordinator(Config config, Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      runningJobs_(std::make_shared<Channel<std::optional<JobKind>>>(16)),
      progressUpdates_(std::make_shared<ProgressChannel>(64)),
      followUpReports_(std::make_shared<Channel<JobReport>>(16)),
      config_(std::move(config)) {
    // An empty value means idle: it is sent at the start and again after each job.
    runningJobs_->send(std::nullopt);
    progressUpdates_->send(std::nullopt);
}

SyncCoordinator::~SyncCoordinator() {
    std::unique_lock lock(mutex_);
    // No follow-up starts from here on.
    quitting_ = true;
    if (currentTask_) currentTask_->stop.request_stop();
    // enter resets running_ under this mutex, so the lane is empty when the wait ends, and
    // quitting_ keeps it so.
    idle_.wait(lock, [&] { return !running_; });
    std::vector<FollowUp> followUps = std::move(followUps_);
    // A follow-up may still need the mutex to be refused by enter; joining it with the mutex held
    // would never end.
    lock.unlock();
    for (FollowUp& followUp : followUps) followUp.thread.join();
    // Closed only after the joins, since a follow-up may still publish a report.
    runningJobs_->finish();
    progressUpdates_->finish();
    followUpReports_->finish();
}

Config SyncCoordinator::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::optional<JobKind> SyncCoordinator::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::set<ModelProvider> SyncCoordinator::modelServersNotRunning() const {
    std::lock_guard lock(mutex_);
    return modelServersNotRunning_;
}

bool SyncCoordinator::speechModelLoadFailed() const {
    std::lock_guard lock(mutex_);
    return speechModelLoadFailed_;
}

JobReport SyncCoordinator::perform(JobKind kind, JobOrigin origin, JobBody body, std::stop_token caller) {
    return enter(kind, origin, std::move(body), caller, {});
}

JobReport SyncCoordinator::enter(JobKind kind, JobOrigin origin, JobBody body, std::stop_token caller,
                                 const std::function<void()>& whenBusy) {
    const std::string kindText(jobKindTable.toRaw(kind));
    const std::string originText(jobOriginTable.toRaw(origin));
    std::unique_lock lock(mutex_);
    if (quitting_) {
        Log::app.info("%{public}s (%{public}s) not started: quitting", kindText, originText);
        return refusal(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::cancelled));
    }
    if (running_) {
        Log::app.info("%{public}s (%{public}s) not started: %{public}s is running", kindText, originText,
                      jobKindTable.toRaw(*running_));
        // The mutex is held here, so whenBusy must not call a method that locks it.
        if (whenBusy) whenBusy();
        return refusal(kind, origin, Outcome::locked, JobProblem::busy(*running_));
    }
    // Set under the same lock as the test above, so two callers cannot both claim the lane.
    running_ = kind;
    runningJobs_->send(kind);
    auto control = std::make_shared<JobControl>(kind, progressUpdates_);
    currentControl_ = control;
    Task task;
    std::promise<JobReport> promise;
    task.report = promise.get_future().share();
    std::thread worker([kind, origin, config = config_, deps = dependencies_, control, body = std::move(body),
                        cancel = task.stop.get_token(), promise = std::move(promise)]() mutable {
        promise.set_value(run(kind, origin, config, deps, *control, body, cancel));
    });
    // Copied before the task moves away; the copy of stop still acts on the same job.
    auto report = task.report;
    auto stop = task.stop;
    currentTask_ = std::move(task);
    lock.unlock();

    // If the caller has stopped already, the callback runs right here and the job is cancelled at
    // once.
    std::stop_callback cancelWithCaller(caller, [stop]() mutable { stop.request_stop(); });
    worker.join();
    JobReport result = report.get();

    lock.lock();
    currentTask_.reset();
    currentControl_.reset();
    noteModelServersLocked(result.modelServers);
    if (result.speechModelLoads) speechModelLoadFailed_ = !*result.speechModelLoads;
    running_.reset();
    progressUpdates_->send(std::nullopt);
    runningJobs_->send(std::nullopt);
    // Under the lock: once it is released the destructor may already run.
    Log::app.info("job finished: %{public}s", result.description());
    // Needs running_ to be empty already, as a follow-up starts only in a free lane.
    transcribeWaiting();
    idle_.notify_all();
    return result;
}

void SyncCoordinator::cancelLocked() {
    if (!currentTask_) return;
    Log::app.info("cancelling the running job");
    // Callbacks registered on the token run here with the mutex held, so they must not lock it
    // again.
    currentTask_->stop.request_stop();
}

void SyncCoordinator::cancel() {
    std::lock_guard lock(mutex_);
    cancelLocked();
}

void SyncCoordinator::cancel(JobKind kind) {
    std::lock_guard lock(mutex_);
    if (running_ == kind) cancelLocked();
}

bool SyncCoordinator::requestStop(JobKind kind) {
    std::shared_ptr<JobControl> control;
    {
        std::lock_guard lock(mutex_);
        if (running_ != kind || !isStoppable(kind) || !currentControl_) return false;
        // The copy keeps the control alive if the job ends before markStopping is called.
        control = currentControl_;
    }
    Log::app.info("stop requested for %{public}s", jobKindTable.toRaw(kind));
    control->markStopping();
    return true;
}

void SyncCoordinator::beginQuitting() {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    cancelLocked();
}

void SyncCoordinator::cancelAndWait() {
    std::shared_future<JobReport> report;
    {
        std::lock_guard lock(mutex_);
        if (!currentTask_) return;
        currentTask_->stop.request_stop();
        report = currentTask_->report;
    }
    // Waits without the mutex, which enter needs to free the lane. The report is set when the body
    // returns, so running() may still name the job for a moment. Called from the body itself, this
    // would wait forever.
    report.wait();
}

void SyncCoordinator::update(Config config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

}  // namespace ruvel
