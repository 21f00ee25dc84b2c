/*
 * Builds the jobs that sync, transcribe and retry, and turns what they return or throw into a
 * JobReport. The public calls hand perform a job body: runSync for a sync, or the closure of
 * passJob, which leads to runPass and then runRefine. In a sync, both passes travel into
 * SyncRun::run as phases; in the other jobs, runPass finishes transcription first and gives its
 * report to runRefine for merging. Ids left in waitingForTranscription_ are picked up by
 * transcribeWaiting, which starts a thread for runFollowUp; a refused follow-up puts them back.
 */
#include <string>
#include <utility>

#include "Base/Log.h"
#include "Jobs/PassOutcome.h"
#include "Jobs/SyncCoordinator.h"
#include "Sync/SyncRun.h"
#include "Transcribe/TranscribeError.h"
#include "Transcript/SpeakerNames.h"

namespace ruvel {

namespace {

// The retry pair below differs from this pair only in its first flag. The second member stays
// empty in all four; runFollowUp fills it with a set of ids instead.
const TranscribePassOptions transcribeOptions{false, std::nullopt, false, TranscribePass::timeBudget};
const RefinePassOptions refineOptions{false, std::nullopt, false, RefinePass::timeBudget};
const TranscribePassOptions retryTranscribeOptions{true, std::nullopt, false, TranscribePass::timeBudget};
const RefinePassOptions retryRefineOptions{true, std::nullopt, false, RefinePass::timeBudget};

JobReport cancelledReport(JobKind kind, JobOrigin origin) {
    return JobReport::plain(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::cancelled));
}

}  // namespace

// A transcription that did not succeed decides the outcome, whatever processing did, and a missing
// one counts as success. So (nullopt, true) gives transcriptionIncomplete, while (failure, false)
// stays failure.
Outcome passOutcome(std::optional<Outcome> transcription, bool processingIncomplete) {
    const Outcome first = transcription.value_or(Outcome::success);
    if (first != Outcome::success) return first;
    return processingIncomplete ? Outcome::transcriptionIncomplete : Outcome::success;
}

// Cancellation is tested first and drops everything else in the result, a full disk included.
JobReport syncJobReport(JobKind kind, JobOrigin origin, const SyncRunResult& result) {
    if (result.cancelled) return cancelledReport(kind, origin);
    std::optional<JobProblem> problem;
    // Said as the recorder says it: every download after it would fail the same way.
    if (result.report && result.report->diskFull) problem = JobProblem(JobProblem::Kind::diskFull);
    JobReport report = JobReport::plain(kind, origin, result.outcome, std::move(problem));
    if (origin == JobOrigin::background) report.notifications = result.notifications;
    // Both levels are optional: the phase may be absent, or present without a pass, and the report
    // then keeps its default.
    if (result.refine && result.refine->pass) report.modelServers = result.refine->pass->modelServers;
    if (result.transcription && result.transcription->pass) {
        report.speechModelLoads = result.transcription->pass->speechModelLoads;
    }
    return report;
}

JobReport SyncCoordinator::sync(bool full, JobOrigin origin, std::stop_token caller) {
    return perform(
        full ? JobKind::fullCheck : JobKind::sync, origin,
        [full](const Config& config, const Dependencies& deps, JobOrigin jobOrigin, JobControl& control,
               std::stop_token cancel) { return runSync(full, jobOrigin, config, deps, control, cancel); },
        caller);
}

SyncCoordinator::JobBody SyncCoordinator::passJob(JobKind kind, const RefinePassOptions& refine,
                                                  const TranscribePassOptions& options) {
    // The closure copies the kind and both option sets, so the body does not depend on how long
    // the caller's arguments live. The inner lambda may refer to that copy because runPass calls
    // it before returning.
    return [kind, refine, options](const Config& config, const Dependencies& deps, JobOrigin origin,
                                   JobControl& control, std::stop_token cancel) {
        return runPass(
            kind, origin, config, deps, control, refine,
            [&options](const TranscribePass& pass, const WallClock& clock, std::stop_token stop) {
                return pass.run(options, clock, stop);
            },
            cancel);
    };
}

JobReport SyncCoordinator::transcribe(JobOrigin origin, std::stop_token caller) {
    return perform(JobKind::transcription, origin, passJob(JobKind::transcription, refineOptions, transcribeOptions),
                   caller);
}

// Runs the same body as transcribe with the retry options. The kind matters too: it lets runPass
// go on to processing when no transcription pass can be built.
JobReport SyncCoordinator::retryFailed(JobOrigin origin, std::stop_token caller) {
    return perform(JobKind::retryFailed, origin,
                   passJob(JobKind::retryFailed, retryRefineOptions, retryTranscribeOptions), caller);
}

JobReport SyncCoordinator::runSync(bool full, JobOrigin origin, const Config& config, const Dependencies& deps,
                                   JobControl& control, std::stop_token cancel) {
    const JobKind kind = full ? JobKind::fullCheck : JobKind::sync;
    // Rendering comes before the run, and a std::exception from it is only logged, so the sync
    // still goes ahead.
    try {
        SpeakerNames::apply(config, deps.timeZone, cancel);
    } catch (const std::exception& error) {
        Log::transcribe.error("cannot render the transcripts again: %s", std::string(error.what()));
    }
    const WallClock clock = deps.clock;
    // Stays unset when forConfig yields no pass, and is handed to SyncRun::run in that state; the
    // refine phase below works the same way.
    SyncRun::TranscriptionPhase transcription;
    if (auto pass = TranscribePass::forConfig(config, deps.scribe, deps.speech, deps.timeZone, deps.sleeper)) {
        pass->progress = control.reporter();
        pass->stop = control.stop();
        // Progress and stop have to be set before this move, since the pass is const from here on.
        // The shared pointer keeps it alive for as long as any copy of the phase exists; clock and
        // cancel are held by value for the same reason.
        transcription = [pass = std::make_shared<const TranscribePass>(std::move(*pass)), clock, cancel](Outcome) {
            return pass->syncPhase(false, clock, cancel);
        };
    }
    SyncRun::RefinePhase refine;
    if (auto pass = RefinePass::forConfig(config, deps.models, deps.timeZone)) {
        pass->progress = control.reporter();
        pass->stop = control.stop();
        refine = [pass = std::make_shared<const RefinePass>(std::move(*pass)), clock, cancel](Outcome) {
            return pass->phase(refineOptions, clock, cancel);
        };
    }
    const SyncRunResult result = SyncRun::run(
        config, *deps.api, *deps.storage, SyncOptions{full, false}, clock, deps.clientOptions, deps.timeZone,
        origin == JobOrigin::background, transcription, refine, deps.trash, control.reporter(), control.stop(), cancel);
    return syncJobReport(kind, origin, result);
}

// Transcribes, then processes, and folds both into one report. The two ways to end differ:
// cancellation yields a cancelled report, while a stop requested through control keeps the
// transcription's result and merely skips processing.
JobReport SyncCoordinator::runPass(JobKind kind, JobOrigin origin, const Config& config, const Dependencies& deps,
                                   JobControl& control, const RefinePassOptions& refine, const TranscriptionCall& call,
                                   std::stop_token cancel) {
    // Built first, so its reason for skipping is logged before the transcription pass's.
    std::optional<RefinePass> processing = RefinePass::forConfig(config, deps.models, deps.timeZone);
    if (processing) {
        processing->progress = control.reporter();
        processing->stop = control.stop();
    }
    std::optional<TranscribePass> pass =
        TranscribePass::forConfig(config, deps.scribe, deps.speech, deps.timeZone, deps.sleeper);
    if (!pass) {
        // Failed processing is retried even while transcription is off.
        if (kind == JobKind::retryFailed && processing) {
            // The nullopt tells runRefine that no transcription preceded it, so an exception from
            // processing fails the whole job instead of marking it incomplete.
            return runRefine(*processing, kind, origin, refine, deps.clock, std::nullopt, cancel);
        }
        return JobReport::plain(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::transcriptionUnavailable));
    }
    pass->progress = control.reporter();
    pass->stop = control.stop();

    TranscribePassReport passReport;
    try {
        // The handlers run from specific to general. A TranscribeError is reported as plain
        // failure, whereas for other exceptions outcomeOf picks the outcome.
        passReport = call(*pass, deps.clock, cancel);
    } catch (const Cancelled&) {
        return cancelledReport(kind, origin);
    } catch (const TranscribeError& error) {
        Log::transcribe.error("transcription not started: %{public}s", error.description());
        return JobReport::plain(kind, origin, Outcome::failure, JobProblem(JobProblem::Kind::failed));
    } catch (const std::exception& error) {
        // Once cancellation is requested, an exception of another type is taken as its consequence
        // and not reported as a failure.
        if (cancel.stop_requested()) return cancelledReport(kind, origin);
        Log::transcribe.error("transcription pass failed: %s", std::string(error.what()));
        return JobReport::plain(kind, origin, outcomeOf(error), JobProblem(JobProblem::Kind::failed));
    }
    Log::transcribe.info("%{public}s", passReport.summaryLine());
    // Tested after the summary is logged, so a cancelled pass still leaves its summary behind.
    if (passReport.cancelled) return cancelledReport(kind, origin);

    std::vector<NotificationKind> notices;
    if (origin == JobOrigin::background) {
        // An exception here costs only the notifications: notices stays empty and the
        // transcription's outcome stands.
        try {
            notices = pass->notifications(passReport);
        } catch (const std::exception& error) {
            Log::state.error("cannot write state.json: %s", std::string(error.what()));
        }
    }
    JobReport report = JobReport::plain(
        kind, origin, passReport.incomplete() ? Outcome::transcriptionIncomplete : Outcome::success, std::nullopt);
    report.notifications = std::move(notices);
    report.speechModelLoads = passReport.speechModelLoads;

    if (!processing || control.stop().isRequested()) return report;
    return runRefine(*processing, kind, origin, refine, deps.clock, report, cancel);
}

// Runs processing and merges it with the earlier transcription report, if there is one. A
// cancellation here replaces that report entirely, so its notifications and load count are not
// passed on.
JobReport SyncCoordinator::runRefine(const RefinePass& pass, JobKind kind, JobOrigin origin,
                                     const RefinePassOptions& options, const WallClock& clock,
                                     const std::optional<JobReport>& transcription, std::stop_token cancel) {
    const std::optional<Outcome> transcribed =
        transcription ? std::optional<Outcome>(transcription->outcome) : std::nullopt;
    RefinePassReport passReport;
    try {
        passReport = pass.run(options, clock, cancel);
    } catch (const std::exception& error) {
        if (dynamic_cast<const Cancelled*>(&error) || cancel.stop_requested()) return cancelledReport(kind, origin);
        Log::models.error("processing pass failed: %s", std::string(error.what()));
        if (!transcription) {
            return JobReport::plain(kind, origin, outcomeOf(error), JobProblem(JobProblem::Kind::failed));
        }
        // Transcription has already finished, so its result is kept and the exception only lowers
        // it: success becomes transcriptionIncomplete, any other outcome stays. No problem is
        // attached.
        JobReport report = JobReport::plain(kind, origin, passOutcome(transcribed, true), std::nullopt);
        report.notifications = transcription->notifications;
        report.speechModelLoads = transcription->speechModelLoads;
        return report;
    }
    Log::models.info("%{public}s", passReport.summaryLine());
    if (passReport.cancelled) return cancelledReport(kind, origin);

    // Only whether incomplete() holds a value counts here, not which value. After a successful
    // transcription, a value gives transcriptionIncomplete and none gives success.
    JobReport report =
        JobReport::plain(kind, origin, passOutcome(transcribed, passReport.incomplete().has_value()), std::nullopt);
    if (transcription) {
        report.notifications = transcription->notifications;
        report.speechModelLoads = transcription->speechModelLoads;
    }
    if (origin == JobOrigin::background) {
        try {
            const auto notices = pass.notifications(passReport);
            // Appended after the transcription's notices, which are already in the report and so
            // survive if pass.notifications throws.
            report.notifications.insert(report.notifications.end(), notices.begin(), notices.end());
        } catch (const std::exception& error) {
            Log::state.error("cannot write state.json: %s", std::string(error.what()));
        }
    }
    report.modelServers = passReport.modelServers;
    return report;
}

// Takes no lock itself, although the callback in runFollowUp changes the same set under one from
// another thread, so callers need to hold that lock.
void SyncCoordinator::transcribeWaiting() {
    if (running_ || quitting_ || waitingForTranscription_.empty()) return;
    // Emptying the set while taking it keeps a second call from starting the same ids again. It
    // also means the ids are dropped, not kept, when the configuration cannot transcribe.
    const std::set<std::string> ids = std::exchange(waitingForTranscription_, {});
    if (!dependencies_.canTranscribe(config_)) return;

    // Joins only threads whose flag is set. Storing the flag is the last thing a thread does, so
    // the join waits for its exit and not for a running pass.
    std::erase_if(followUps_, [](FollowUp& followUp) {
        if (!followUp.done->load()) return false;
        followUp.thread.join();
        return true;
    });
    // Shared between the thread and its FollowUp entry. The lambda holds its own copy, so moving
    // the local pointer into followUps_ leaves the thread's flag valid.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, ids, done] {
        runFollowUp(ids);
        done->store(true);
    });
    followUps_.push_back({std::move(thread), std::move(done)});
}

// Runs on the follow-up thread. Both passes get the same ids, and the user origin means that
// runPass and runRefine collect no notifications.
void SyncCoordinator::runFollowUp(const std::set<std::string>& ids) {
    JobReport report = enter(JobKind::transcription, JobOrigin::user,
                             passJob(JobKind::transcription, {false, ids, false, RefinePass::timeBudget},
                                     {false, ids, false, TranscribePass::timeBudget}),
                             {},
                             // Under the lock of the refusal, so the running job's end finds them.
                             [this, &ids] { waitingForTranscription_.insert(ids.begin(), ids.end()); });
    using Kind = JobProblem::Kind;
    const auto problem = report.problem ? std::optional(report.problem->kind()) : std::nullopt;
    // These three kinds end without a report. Everything else is sent, including a cancelled or
    // failed job.
    if (problem == Kind::busy || problem == Kind::heldByLegacyAgent || problem == Kind::locked) return;
    followUpReports_->send(std::move(report));
}

}  // namespace ruvel
