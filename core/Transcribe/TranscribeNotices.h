#pragma once
// Which notifications a finished transcription pass earns: a low ElevenLabs
// balance, a pause for a rejected key or a used-up balance, and recordings
// given up. Each is told once: the transcription state remembers what was
// told, and the caller saves it. Posts nothing, writes nothing, never fails.

#include <vector>

#include "Notify/Notification.h"
#include "State/AppState.h"
#include "Transcribe/TranscribePassReport.h"

namespace ruvel::TranscribeNotices {

// At most one of each, in the order balance, pause, failures.
std::vector<NotificationKind> events(TranscriptionState& state, const TranscribePassReport& report,
                                     double lowCreditHours);

}  // namespace ruvel::TranscribeNotices
