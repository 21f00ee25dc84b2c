/*
 * Decides whether a paused pass may upload and when the balance is worth reading. The gate works
 * on state and report together, since a resume must clear the pause in both. It runs after
 * planning, because it needs the recordings due and the pause the plan copied into the report.
 */
#include "Transcribe/TranscribePauses.h"

#include <algorithm>

#include "Base/Log.h"
#include "Transcribe/TranscribePass.h"

namespace ruvel::TranscribePauses {

void liftQuotaOnRetry(TranscriptionState& state, bool hosted) {
    if (!hosted || state.paused != Pause::quota) return;
    Log::transcribe.info("retry requested; clearing the quota pause");
    state.resume();
}

Gate atStart(TranscriptionState& state, TranscribePassReport& report, const std::optional<ElevenLabsAccount>& account,
             const std::vector<TranscribeAction>& plan, Timestamp start, std::stop_token cancel) {
    if (report.paused == Pause::key) {
        Log::transcribe.info("transcription paused: the API key was rejected");
        return {false, false};
    }
    if (report.paused != Pause::quota) return {true, false};

    std::optional<std::uint64_t> shortest;
    for (const TranscribeAction& action : plan) {
        if (const auto* due = std::get_if<TranscribeAction::Transcribe>(&action.value)) {
            // The shortest recording sets the lowest bar: if the balance does not cover it, it
            // covers none of the others due.
            shortest = std::min(shortest.value_or(due->durationMs), due->durationMs);
        }
    }
    // With nothing due, neither a balance read nor the probe is spent.
    if (!shortest) return {false, false};
    if (account) report.balance = account->readBalance(state, start, cancel);
    // Milliseconds to hours: a recording of 1,800,000 ms needs 0.5 hours.
    const double hoursNeeded = double(*shortest) / 3'600'000.0;
    if (report.balance && report.balance->hours >= hoursNeeded) {
        Log::transcribe.info("balance covers the next recording; resuming transcription");
        state.resume();
        report.paused.reset();
        return {true, false};
    }
    if (state.lastProbeAt && start - *state.lastProbeAt < TranscribePass::probeInterval) {
        const std::string_view provider = report.provider ? rawValue(*report.provider) : "-";
        Log::transcribe.info("transcription paused: the %{public}s balance is used up", provider);
        return {false, false};
    }
    Log::transcribe.info("paused for quota; trying one upload in case the estimate is wrong");
    // Noted before the upload, so the interval runs from this start even if the probe fails or is
    // cancelled.
    state.lastProbeAt = start;
    return {true, true};
}

bool readsBalanceAtEnd(const TranscriptionState& state, const TranscribePassReport& report, bool hasAccount,
                       const std::optional<Pause>& pauseAtStart, Timestamp start) {
    if (!hasAccount || pauseAtStart || state.paused == Pause::key) return false;
    // Uploads make the known balance outdated at once; without them it is read again when none is
    // stored or it has reached the maximum age.
    return report.uploads > 0 || !state.balance || !(start - state.balance->checkedAt < TranscribePass::balanceMaxAge);
}

}  // namespace ruvel::TranscribePauses
