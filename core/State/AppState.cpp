/*
 * Changes the remembered pauses and the queue in memory; saving is left to the caller. Pausing
 * again for the same reason keeps the notice state, while a new reason or a resume clears it, so
 * that the next pause can be announced.
 */
#include "State/AppState.h"

#include <algorithm>

namespace ruvel {

std::optional<Outcome> RunSummary::outcome() const { return outcomeOfExitCode(exitCode); }

void TranscriptionState::pause(Pause reason, Timestamp now) {
    if (paused != reason) {
        paused = reason;
        pausedAt = now;
        pauseAlertShown = false;
    }
    // Outside the test above, so a repeated quota pause moves the probe time but leaves pausedAt
    // alone.
    if (reason == Pause::quota) lastProbeAt = now;
}

void TranscriptionState::resume() {
    paused.reset();
    pausedAt.reset();
    lastProbeAt.reset();
    pauseAlertShown = false;
}

void TranscriptionState::enqueueRetranscribe(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        // Searches the growing queue, so repeats within ids are dropped too.
        if (std::find(retranscribe.begin(), retranscribe.end(), id) == retranscribe.end()) retranscribe.push_back(id);
    }
}

void ProcessingState::pause(ModelProvider provider, Pause reason) {
    auto found = paused.find(provider);
    if (found != paused.end() && found->second == reason) return;
    paused[provider] = reason;
    // A change from quota to key counts as a new pause to announce.
    std::erase(pauseNotified, provider);
}

void ProcessingState::resume(ModelProvider provider) {
    paused.erase(provider);
    std::erase(pauseNotified, provider);
}

void ProcessingState::markNotified(ModelProvider provider) {
    if (std::find(pauseNotified.begin(), pauseNotified.end(), provider) == pauseNotified.end()) {
        pauseNotified.push_back(provider);
    }
}

}  // namespace ruvel
