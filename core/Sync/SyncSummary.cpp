/*
 * Reduces the parts of a sync to one outcome and one record of the run. The outcome starts from
 * the download step, taken from its report or from the exception that ended it, and is then
 * adjusted when a phase was left incomplete. Counts and failures of the phases are laid over those
 * of the download.
 */
#include "Sync/SyncRun.h"

namespace ruvel {

Outcome SyncReport::outcome() const {
    if (notAuthenticated) return Outcome::notAuthenticated;
    if (diskFull) return Outcome::failure;
    if (!failures.empty()) return Outcome::partialSync;
    return Outcome::success;
}

namespace {

struct DownloadError {
    std::string text;
    Outcome outcome;
};

// Throws the stored exception again to read its text and outcome. One not derived from
// std::exception has no text to read and counts as a plain failure.
DownloadError inspect(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return {error.what(), outcomeOf(error)};
    } catch (...) {
        return {"unknown error", Outcome::failure};
    }
}

template <class Phase>
void merge(const std::optional<Phase>& phase, std::map<std::string, std::int64_t>& counts,
           std::vector<RunFailure>& failures) {
    if (!phase) return;
    // Replaces instead of adding: if two parts use the same key, the one merged last wins, so 3
    // followed by 2 ends as 2, not 5.
    for (const auto& [key, value] : phase->counts) counts[key] = value;
    failures.insert(failures.end(), phase->failures.begin(), phase->failures.end());
}

}  // namespace

Outcome SyncRun::outcome(const DownloadResult& download) {
    if (const auto* report = std::get_if<SyncReport>(&download)) return report->outcome();
    return inspect(std::get<std::exception_ptr>(download)).outcome;
}

std::pair<Outcome, RunSummary> SyncRun::summarize(const DownloadResult& download,
                                                  const std::optional<TranscriptionPhaseSummary>& transcription,
                                                  const std::optional<RefinePhaseSummary>& refine, Timestamp startedAt,
                                                  Timestamp finishedAt) {
    RunSummary summary;
    summary.startedAt = startedAt;
    summary.finishedAt = finishedAt;
    Outcome outcome = SyncRun::outcome(download);
    std::optional<std::string> downloadError;
    if (const auto* report = std::get_if<SyncReport>(&download)) {
        summary.counts = report->counts;
        summary.failures = report->failures;
        // A full disk ends up as the run's error although the pass returned a report, whose counts
        // and failures are kept.
        downloadError = report->diskFull;
    } else {
        downloadError = inspect(std::get<std::exception_ptr>(download)).text;
    }

    std::optional<std::string> incomplete;
    auto addIncomplete = [&](const std::optional<std::string>& text) {
        if (!text) return;
        // Texts from both phases are joined, so "a" and "b" become "a; b".
        incomplete = incomplete ? *incomplete + "; " + *text : *text;
    };
    if (transcription) addIncomplete(transcription->incomplete);
    if (refine) addIncomplete(refine->incomplete);
    outcome = addingTranscription(outcome, incomplete.has_value());

    merge(transcription, summary.counts, summary.failures);
    merge(refine, summary.counts, summary.failures);

    // A download error wins over an incomplete phase, since the record has room for one text.
    if (downloadError) {
        summary.error = std::move(downloadError);
    } else if (incomplete) {
        summary.error = AppError::transcriptionIncomplete(*incomplete).description();
    }
    summary.exitCode = exitCode(outcome);
    return {outcome, std::move(summary)};
}

}  // namespace ruvel
