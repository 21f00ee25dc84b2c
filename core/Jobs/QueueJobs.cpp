/*
 * Jobs that change the transcription queue or write the transcripts again. Each goes through
 * `perform`, which gets the job's kind, origin and body, and each body turns its failures into a
 * JobReport. Cancelling a retranscription takes two steps: `cancelRetranscribe` sets
 * unqueueOnCancel_ and cancels, then the job's body, once its pass has ended as cancelled, reads
 * the flag and removes the recordings from the queue. mutex_ guards the flag and running_.
 */
#include <algorithm>
#include <set>

#include "Base/Log.h"
#include "Jobs/SyncCoordinator.h"
#include "State/StateStore.h"
#include "Transcript/SpeakerNames.h"

namespace ruvel {

// Transcribes the given recordings again. The flag is cleared before the job starts, so a request
// left from an earlier job cannot empty this one's queue entries.
JobReport SyncCoordinator::retranscribe(const std::vector<std::string>& ids, JobOrigin origin, std::stop_token caller) {
    {
        std::lock_guard lock(mutex_);
        // A busy lane refuses the job; the running one keeps its flag.
        if (!running_) unqueueOnCancel_ = false;
    }
    return perform(
        JobKind::retranscribe, origin,
        [this, ids](const Config& config, const Dependencies& deps, JobOrigin jobOrigin, JobControl& control,
                    std::stop_token cancel) {
            const RefinePassOptions refine{false, std::set<std::string>(ids.begin(), ids.end()), false,
                                           RefinePass::timeBudget};
            JobReport report = runPass(
                JobKind::retranscribe, jobOrigin, config, deps, control, refine,
                [&ids](const TranscribePass& pass, const WallClock& clock, std::stop_token stop) {
                    return pass.retranscribe(ids, clock, stop);
                },
                cancel);
            // Only a cancelled pass may go on to the removal; after a success or another failure
            // this body leaves the queue alone.
            if (!report.problem || report.problem->kind() != JobProblem::Kind::cancelled) return report;
            bool unqueueNow = false;
            {
                // The flag is copied out so that mutex_ is not held while state.json is written.
                std::lock_guard lock(mutex_);
                unqueueNow = unqueueOnCancel_;
            }
            // A cancellation that did not come through `cancelRetranscribe` leaves the recordings
            // in the queue.
            if (!unqueueNow) return report;
            try {
                const std::int64_t removed = removeFromQueue(ids, config);
                Log::transcribe.info("cancelled: %{public}ld recording(s) taken out of the queue",
                                     static_cast<long>(removed));
            } catch (const std::exception& error) {
                // A failed write is only logged; the job still reports that it was cancelled.
                Log::transcribe.error("cannot write state.json: %s", std::string(error.what()));
            }
            return report;
        },
        caller);
}

// Removes the recordings as a job of its own. Identifiers that are not in the queue are no error,
// but a state that cannot be written makes the job fail.
JobReport SyncCoordinator::unqueue(const std::vector<std::string>& ids, JobOrigin origin) {
    return perform(JobKind::unqueue, origin,
                   [ids](const Config& config, const Dependencies&, JobOrigin jobOrigin, JobControl&, std::stop_token) {
                       try {
                           const std::int64_t removed = removeFromQueue(ids, config);
                           Log::transcribe.info("%{public}ld recording(s) taken out of the queue",
                                                static_cast<long>(removed));
                           return JobReport::ending(JobKind::unqueue, jobOrigin);
                       } catch (const std::exception& error) {
                           Log::transcribe.error("cannot write state.json: %s", std::string(error.what()));
                           return JobReport::ending(JobKind::unqueue, jobOrigin, JobProblem(JobProblem::Kind::failed));
                       }
                   });
}

// Counts the entries removed, not the identifiers given. With the queue a, b, a, c and the ids a,
// a, x, the set holds a and x, the queue becomes b, c and the result is 2. Throws when the state
// cannot be updated, which both callers catch.
std::int64_t SyncCoordinator::removeFromQueue(const std::vector<std::string>& ids, const Config& config) {
    const std::set<std::string> taken(ids.begin(), ids.end());
    std::int64_t removed = 0;
    // Written also when nothing was queued, as every queue change is.
    StateStore(config.paths.state()).update([&](AppState& state) {
        auto& queue = state.transcription.retranscribe;
        const auto before = queue.size();
        std::erase_if(queue, [&](const std::string& id) { return taken.contains(id); });
        removed = static_cast<std::int64_t>(before - queue.size());
    });
    return removed;
}

// Applies the speaker names to the transcripts again. An exception ends the job as failed;
// otherwise the counts decide, and without counts there is no problem to report.
JobReport SyncCoordinator::renderTranscripts(JobOrigin origin) {
    return perform(
        JobKind::renderTranscripts, origin,
        [](const Config& config, const Dependencies& deps, JobOrigin jobOrigin, JobControl&, std::stop_token cancel) {
            std::optional<SpeakerNames::Counts> counts;
            try {
                counts = SpeakerNames::apply(config, deps.timeZone, cancel);
            } catch (const std::exception& error) {
                Log::transcribe.error("cannot render the transcripts again: %s", std::string(error.what()));
                return JobReport::ending(JobKind::renderTranscripts, jobOrigin, JobProblem(JobProblem::Kind::failed));
            }
            std::optional<JobProblem> problem;
            // Cancelled goes before failed: a run stopped after 2 failures is reported as
            // cancelled.
            if (counts && counts->cancelled) {
                problem = JobProblem(JobProblem::Kind::cancelled);
            } else if (counts && counts->failed > 0) {
                problem = JobProblem(JobProblem::Kind::failed);
            }
            return JobReport::ending(JobKind::renderTranscripts, jobOrigin, std::move(problem));
        });
}

// Does nothing unless a retranscription is running, so a different job in the lane is not stopped
// by mistake. The flag is set before the cancellation and under the same lock, so the job's body
// finds it set when it looks.
void SyncCoordinator::cancelRetranscribe() {
    std::lock_guard lock(mutex_);
    if (running_ != JobKind::retranscribe) return;
    unqueueOnCancel_ = true;
    cancelLocked();
}

}  // namespace ruvel
