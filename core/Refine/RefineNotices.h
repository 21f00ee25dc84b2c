#pragma once
// The notice that cleanup and summaries stopped for a provider's pause,
// given once per pause: the state remembers which pauses were told and the
// caller saves it. Pure; never fails.

#include <vector>

#include "Notify/Notification.h"
#include "Refine/RefinePassReport.h"
#include "State/AppState.h"

namespace ruvel {

struct RefineNotices {
    RefineNotices() = delete;

    // One cleanupStopped per text provider, in table order, paused alike in
    // the report and the state and not yet notified.
    static std::vector<NotificationKind> events(ProcessingState& state, const RefinePassReport& report);
};

}  // namespace ruvel
