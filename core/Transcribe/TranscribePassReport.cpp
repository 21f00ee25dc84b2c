/*
 * Derives counts and texts from a pass report without changing it. The summary line lists the
 * numbers and then a suffix for each condition that applies, while the incomplete text gives a
 * single reason. The phase summary bundles the counts, that reason and a copy of the report for a
 * sync run.
 */
#include "Transcribe/TranscribePassReport.h"

#include <algorithm>
#include <set>

namespace ruvel {

namespace {

std::string providerName(const std::optional<ModelProvider>& provider) {
    return provider ? std::string(displayName(*provider)) : "the provider";
}

}  // namespace

std::int64_t TranscribePassReport::upToDate() const {
    return std::count_if(actions.begin(), actions.end(), [](const TranscribeAction& action) {
        const auto* skip = std::get_if<TranscribeAction::Skip>(&action.value);
        // Recordings skipped for lack of audio are left out, so the numbers in the summary need
        // not add up to the archive's size.
        return skip && skip->reason == TranscribeAction::SkipReason::upToDate;
    });
}

std::string TranscribePassReport::summaryLine() const {
    std::string line = "Transcription: " + std::to_string(transcribed) + " new, " + std::to_string(upToDate()) +
                       " up to date, " + std::to_string(waiting) + " waiting, " + std::to_string(failedIDs.size()) +
                       " failed";
    if (paused == Pause::key) line += "; paused: API key rejected";
    if (paused == Pause::quota) line += "; paused: " + providerName(provider) + " balance used up";
    if (engineUnavailable) line += "; the speech model is not downloaded";
    // An unset value does not equal false, so a pass that never loaded a model adds nothing here.
    if (speechModelLoads == false) line += "; the speech model cannot be loaded";
    if (cancelled) line += "; cancelled";
    return line;
}

std::optional<std::string> TranscribePassReport::incomplete() const {
    // A pause hides the failed recordings, even when there are some.
    if (paused == Pause::key) return "paused, " + providerName(provider) + " rejected the API key";
    if (paused == Pause::quota) return "paused, the " + providerName(provider) + " balance is used up";
    // A final failure stands in both lists, and the set counts it once: failures a and b with
    // given-up a and c make 3.
    std::set<std::string> ids(failedIDs.begin(), failedIDs.end());
    for (const RunFailure& failure : failures) ids.insert(failure.id);
    if (ids.empty()) return std::nullopt;
    return std::to_string(ids.size()) + " recording(s) failed";
}

TranscriptionPhaseSummary TranscribePassReport::phaseSummary() const {
    return TranscriptionPhaseSummary{
        {{"transcribed", transcribed},
         {"transcription_failed", static_cast<std::int64_t>(failedIDs.size())},
         {"transcription_waiting", waiting}},
        failures,
        incomplete(),
        *this,
    };
}

}  // namespace ruvel
