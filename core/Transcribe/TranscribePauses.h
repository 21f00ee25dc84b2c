#pragma once
// The pause rules of a hosted transcription pass: lifting a quota pause on a
// retry request, the start gate (stop, resume when the balance covers the
// shortest recording due, or try one probe upload every six hours), and the
// balance read at the end. Only a cancelled balance read fails (Cancelled).

#include <optional>
#include <stop_token>
#include <vector>

#include "Scribe/ElevenLabsAccount.h"
#include "State/AppState.h"
#include "Time/Timestamp.h"
#include "Transcribe/TranscribePassReport.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel::TranscribePauses {

void liftQuotaOnRetry(TranscriptionState& state, bool hosted);

struct Gate {
    bool goOn = true;
    bool probe = false;  // this pass tries one upload while paused for quota
};

// By the pause at start (the report's `paused`); may read the balance into
// the report and resume.
Gate atStart(TranscriptionState& state, TranscribePassReport& report, const std::optional<ElevenLabsAccount>& account,
             const std::vector<TranscribeAction>& plan, Timestamp start, std::stop_token cancel);

// Whether the balance is read again when the pass ends.
bool readsBalanceAtEnd(const TranscriptionState& state, const TranscribePassReport& report, bool hasAccount,
                       const std::optional<Pause>& pauseAtStart, Timestamp start);

}  // namespace ruvel::TranscribePauses
