#pragma once
// The notices a transcription pass gives the user once each: a low
// ElevenLabs balance, a pause for a rejected key or a used-up balance, and
// recordings newly failed for good. The state remembers what was told; the
// caller saves it. Pure; never fails.

#include <vector>

#include "Notify/Notification.h"
#include "State/AppState.h"
#include "Transcribe/TranscribePassReport.h"

namespace ruvel {

struct TranscribeNotices {
    TranscribeNotices() = delete;

    // balanceLow, then pausedKey or pausedQuota, then failed; at most one of each.
    static std::vector<NotificationKind> events(TranscriptionState& state, const TranscribePassReport& report,
                                                double lowCreditHours);
};

}  // namespace ruvel
