// The job runner, the one sink of reports, the progress of the running job,
// the status refresh and the window's opening and closing.

#include <malloc.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "Base/Log.h"
#include "Base/Overloaded.h"
#include "Base/Sanitizers.h"
#include "Shell/AppModel.h"
#include "Status/RetranscribeNote.h"

namespace ruvel {

namespace {

// Gives the pages of freed heap memory back to the system.
void returnFreedMemory() {
    // A sanitizer's allocator owns the heap: glibc's arenas are never set up
    // then, and trimming them would crash.
#ifndef RUVEL_SANITIZED
    ::malloc_trim(0);
#endif
}

}  // namespace

// Starts a job and returns at once. The count of ended jobs is read here, before the worker
// begins, so that `finished` can tell whether another job ended while this one's answer was on its
// way.
void AppModel::run(Job job, std::function<void(const JobReport&)> after) {
    if (!coordinator_) return;
    message.set(std::nullopt);
    spawnTask(runJob(std::move(job), std::move(after), jobsEnded_));
}

// Holds `job` in the coroutine's frame until the worker is done, which is why the lambda may take
// it by reference.
Task<void> AppModel::runJob(Job job, std::function<void(const JobReport&)> after, std::uint64_t jobsEndedBefore) {
    Coordinator* coordinator = coordinator_.get();
    JobReport report =
        co_await workers_.call([&job, coordinator](std::stop_token stop) { return job(*coordinator, stop); });
    // Must come before `finished`: the report is moved from on the next line, and the key jobs
    // queue model lists here that the refresh inside `finished` then loads.
    if (after) after(report);
    co_await finished(std::move(report), jobsEndedBefore);
}

// Turns a report into what the window shows: message and nickname first, then the status, then the
// rows and the open page.
Task<void> AppModel::finished(JobReport report, std::optional<std::uint64_t> jobsEndedBefore) {
    const auto problem = report.problem ? std::optional(report.problem->kind()) : std::nullopt;
    // With a count of 4 taken at the start, a refusal is shown while `jobsEnded_` is still 4 and
    // dropped once it is 5. A caller that passes no count has the refusal shown.
    if (problem == JobProblem::Kind::busy) {
        // The job that refused it may have ended before the answer came back.
        if (!jobsEndedBefore || *jobsEndedBefore == jobsEnded_) answerRunningJob(report.problem->description());
    } else if (problem && problem != JobProblem::Kind::cancelled) {
        message.set(report.problem->description());
    }
    // A login or logout that failed leaves the nickname as it was.
    if (!report.problem && report.kind == JobKind::logout) nickname.set(std::nullopt);
    if (!report.problem && report.kind == JobKind::login) nickname.set(report.nickname);
    if (report.origin == JobOrigin::background) {
        for (const NotificationKind& kind : report.notifications) co_await services_->notifications().deliver(kind);
    }
    // Comes before the loads below: it sets `config`, and both `loadRecordings` and `loadDetail`
    // return at once while there is none.
    co_await refresh();
    if (report.kind == JobKind::retranscribe) {
        // The rows are loaded before the note is made, because the note is built from them.
        co_await loadRecordings(false);
        // Asked before `started()`, so a cancelled job gets the cancelled note even if it never
        // started.
        if (report.problem && report.problem->kind() == JobProblem::Kind::cancelled) {
            retranscribeNote.set(std::string(RetranscribeNote::cancelled));
        } else if (!report.started()) {
            retranscribeNote.set(std::nullopt);
        } else {
            retranscribeNote.set(RetranscribeNote::note(retranscribeIDs, recordings.get()));
        }
    } else if (recordingsVisible || report.kind == JobKind::deleteRecordings || report.kind == JobKind::unqueue) {
        // Deleting and unqueueing reload the rows even while the list is hidden.
        co_await loadRecordings(false);
    }
    if (openRecordingID.get()) co_await loadDetail();
}

// Delivers the notifications without asking for the report's origin, and passes no job count, so a
// busy answer is shown without comparison.
Task<void> AppModel::recordingFinished(JobReport report) {
    for (const NotificationKind& kind : report.notifications) co_await services_->notifications().deliver(kind);
    co_await finished(std::move(report));
}

Task<void> AppModel::scheduledSync() {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator) co_return;
    JobReport report = co_await workers_.call(
        [coordinator](std::stop_token stop) { return coordinator->sync(false, JobOrigin::background, stop); });
    // Returns before `finished`, which would put the refusal on screen although the user asked for
    // nothing.
    if (report.problem && report.problem->kind() == JobProblem::Kind::busy) {
        Log::app.info("scheduled sync skipped: a job is running");
        co_return;
    }
    co_await finished(std::move(report));
}

void AppModel::answerRunningJob(std::string text) {
    runningJobAnswer_ = text;
    message.set(std::move(text));
}

// Does two things with a progress report: reloads the open page when its recording is done, and
// plans a reload of the visible list when a pass has moved on.
void AppModel::progressChanged(std::optional<JobProgress> newProgress) {
    // The recording the old progress named and the new one no longer does.
    const std::optional<std::string> left =
        openRecordingID.get() ? JobProgress::finishedRecording(progress.get(), newProgress) : std::nullopt;
    progress.set(std::move(newProgress));
    // `left` is tested for a value first: two empty optionals compare equal, so with no page open
    // the comparison alone would hold.
    if (left && left == openRecordingID.get()) spawnTask(loadDetail());
    const std::optional<JobProgress>& current = progress.get();
    const PassProgress* step = current && current->step ? &*current->step : nullptr;
    // Forgetting the last step lets a later pass reload at the same phase and count.
    if (!step) reloadedFor.reset();
    if (!recordingsVisible || !step || step->recordingID || step->done < 1) return;
    // A step reported twice with 3 done plans one reload; the same phase with 4 done plans
    // another.
    if (reloadedFor && reloadedFor->phase == step->phase && reloadedFor->done == step->done) return;
    reloadedFor = *step;
    // One reload waits at a time. Steps that arrive during the delay need no other, since the rows
    // are read only after it.
    if (!progressReload) progressReload = spawnTask(reloadAfterProgress());
}

Task<void> AppModel::reloadAfterProgress() {
    try {
        co_await sleep(progressReloadDelay);
    } catch (const Cancelled&) {
        // Goes on as if the wait had ended.
    }
    // Cleared before the load, so that a step arriving while the rows are read can plan the next
    // reload.
    progressReload.reset();
    // Visibility is asked again because the list may have been hidden during the wait.
    if (recordingsVisible) co_await loadRecordings(true);
}

void AppModel::handle(const NotificationResponse& response) {
    std::visit(Overloaded{
                   [this](NotificationAction action) {
                       switch (action) {
                       case NotificationAction::logIn: logIn(); break;
                       case NotificationAction::retry: retryFailed(); break;
                       case NotificationAction::later: break;
                       case NotificationAction::openApp: openMain(MainPane::overview); break;
                       }
                   },
                   [this](const NotificationResponse::Opened&) { openMain(MainPane::overview); },
                   [](const NotificationResponse::Dismissed&) {},
               },
               response.value);
}

void AppModel::logIn() {
    run([](Coordinator& coordinator, std::stop_token stop) { return coordinator.login(stop); });
}

void AppModel::retryFailed() {
    run([](Coordinator& coordinator, std::stop_token stop) { return coordinator.retryFailed(JobOrigin::user, stop); });
}

// Gathers the facts here, builds the snapshot on a worker and publishes the result. Several
// refreshes can overlap at the awaits, so each takes a number: if 6 has been applied when 5 comes
// back, 5 is dropped.
Task<void> AppModel::refresh() {
    Coordinator* coordinator = coordinator_.get();
    if (!coordinator) co_return;
    const std::uint64_t number = ++refreshesStarted_;
    co_await services_->refreshNotificationPermission();
    co_await services_->refreshLegacyStatus();
    services_->refreshLoginItemStatus();
    recorder_->refreshPermissions();
    const AppFacts facts{
        services_->notificationsAllowed(),
        services_->legacyStatus.get() && services_->legacyStatus.get()->isPresent(),
        services_->loginItemState(),
        liveBalance.get(),
        recorder_->permissions().get(),
    };
    auto [read, inForce] = co_await workers_.call([coordinator, &facts] {
        auto picture = std::pair(coordinator->snapshot(facts), coordinator->config());
        // The archive's scan freed far more than the picture keeps: an idle
        // program should not hold those pages.
        returnFreedMemory();
        return picture;
    });
    // A refresh that started later has put a newer picture on screen already.
    if (number < refreshApplied_) co_return;
    refreshApplied_ = number;
    // Worked out before the two moves below, which empty `read` and `inForce`.
    std::vector<Warning> found = ruvel::warnings(read, inForce.settings, read.takenAt, TimeZone::current());
    config.set(std::move(inForce));
    snapshot.set(std::move(read));
    warnings.set(std::move(found));
    for (const ModelProvider provider : allModelProviders) {
        // A provider whose model is not ready has its key field closed and its lists dropped,
        // without queueing them for a reload.
        if (snapshot.get()->modelReady(provider)) continue;
        std::set<ModelProvider> editing = editingModelKeys.get();
        editing.erase(provider);
        // When `set` returns false the observers are notified all the same.
        if (!editingModelKeys.set(std::move(editing))) editingModelKeys.forceNotify();
        dropModelLists(provider);
    }
    // Lists dropped while refresh 7 was the latest started wait for 8, because 7 may have looked
    // at the providers before the change.
    if (number > listsDroppedAfter_) {
        // The set is emptied before the loop, so each key is tried once; keys of a provider that
        // is not ready are forgotten.
        for (const ModelListKey& key : std::exchange(listsToReload_, {})) {
            if (snapshot.get()->modelReady(key.provider)) loadModels(key, false);
        }
    }
}

// The order is the precedence: a recording hides a running job, and a job hides a warning.
IconState AppModel::iconState() const {
    if (recorder_->session().get().isActive()) return IconState::recording;
    if (running.get()) return IconState::working;
    if (needsAttention(warnings.get())) return IconState::attention;
    return IconState::idle;
}

std::optional<ProgressText> AppModel::passProgress() const {
    const std::optional<JobKind>& kind = running.get();
    if (!kind || std::ranges::find(passJobs, *kind) == passJobs.end()) return std::nullopt;
    const std::optional<JobProgress>& current = progress.get();
    if (current && current->kind == *kind) return ProgressText::of(*current);
    // Until the running job sends its own progress, a leftover from another kind is ignored and
    // the bare kind is shown.
    return ProgressText::of(JobProgress{*kind, std::nullopt, false});
}

bool AppModel::stopPending() const {
    const std::optional<JobProgress>& current = progress.get();
    return running.get() && current && current->kind == *running.get() && current->stopping;
}

// The pane is chosen first, so it is set before the window opens. With no way to open one yet, the
// request is remembered.
void AppModel::openMain(std::optional<MainPane> newPane) {
    if (newPane) pane.set(*newPane);
    if (openWindowAction) {
        openWindowAction("main");
    } else {
        openMainPending = true;
    }
}

void AppModel::mainWindowClosed() {
    closeRecording();
    settingsDraft.set(SettingsDraft());
    editingModelKeys.set({});
    keyProblems.set({});
    keyFieldRequest.set(std::nullopt);
    // A copy, because `dropModelList` replaces the map that the loop would otherwise walk.
    const std::map<ModelListKey, ModelListState> held = modelLists.get();
    for (const auto& [key, state] : held) dropModelList(key);
    // Keeps the next refresh from loading lists for a closed window.
    listsToReload_.clear();
}

// Raising the generation makes a load still under way discard its result in `loadModelList`.
void AppModel::dropModelList(const ModelListKey& key) {
    ++modelListGeneration[key];
    std::map<ModelListKey, ModelListState> lists = modelLists.get();
    lists.erase(key);
    modelLists.set(std::move(lists));
}

std::vector<ModelListKey> AppModel::dropModelLists(ModelProvider provider) {
    std::vector<ModelListKey> dropped;
    for (const ModelCapability capability : modelCapabilityTable.allCases()) {
        const ModelListKey key{provider, capability};
        // Only lists that are held count as dropped, so a reload never asks for one that nobody
        // had opened.
        if (!modelLists.get().contains(key)) continue;
        dropModelList(key);
        dropped.push_back(key);
    }
    return dropped;
}

// Only queues the keys; the loading is left to a refresh that starts after this point.
void AppModel::reloadModelLists(ModelProvider provider) {
    for (const ModelListKey& key : dropModelLists(provider)) listsToReload_.insert(key);
    listsDroppedAfter_ = refreshesStarted_;
}

}  // namespace ruvel
