/*
 * Picks the provider pauses the user has yet to hear about, and marks them in the state as it
 * goes.
 */
#include "Refine/RefineNotices.h"

#include <algorithm>

namespace ruvel {

std::vector<NotificationKind> RefineNotices::events(ProcessingState& state, const RefinePassReport& report) {
    std::vector<NotificationKind> notices;
    for (ModelProvider provider : offering(ModelCapability::text)) {
        auto reported = report.paused.find(provider);
        auto stored = state.paused.find(provider);
        // A pause that is missing on one side, or differs between report and state, gives no
        // notice and is not marked, so a later call can still tell it.
        if (reported == report.paused.end() || stored == state.paused.end() || stored->second != reported->second) {
            continue;
        }
        const auto& told = state.pauseNotified;
        if (std::find(told.begin(), told.end(), provider) != told.end()) continue;
        // Marking before returning means a second call with the same state yields nothing for this
        // provider.
        state.markNotified(provider);
        notices.push_back({NotificationKind::CleanupStopped{provider, reported->second}});
    }
    return notices;
}

}  // namespace ruvel
