/*
 * Wraps two calls of the ElevenLabs client so that their failures end in the log. Both reduce the
 * exception to FailureFields and log only those, not the error's full text. They differ in what
 * they catch: readBalance takes Error alone, deleteTranscript every std::exception.
 */
#include "Scribe/ElevenLabsAccount.h"

#include "Base/Log.h"
#include "Scribe/FailureFields.h"

namespace ruvel {

std::optional<BalanceSnapshot> ElevenLabsAccount::readBalance(TranscriptionState& state, Timestamp now,
                                                              std::stop_token stop) const {
    try {
        Balance balance = client_.balance(now, stop);
        Log::transcribe.info("balance read: %{public}.*f hours (usage known: %{bool,public}d)", 1, balance.hours,
                             balance.usageKnown);
        // Reached only once the client has returned a balance, so a failed read leaves the earlier
        // snapshot untouched.
        state.balance = balance.snapshot(now);
        return state.balance;
    } catch (const Error& error) {
        FailureFields fields = FailureFields::of(error);
        Log::transcribe.error(
            "cannot read the ElevenLabs balance (status %{public}s, code %{public}s, request id %{public}s)",
            fields.status, fields.code, fields.requestID);
        return std::nullopt;
    }
}

void ElevenLabsAccount::deleteTranscript(std::string_view transcriptID, std::string_view recordingID,
                                         std::stop_token stop) const noexcept {
    // The function is noexcept, so an exception leaving it would end the program; the wide handler
    // therefore also takes a cancellation, which is logged with "-" in all three fields.
    try {
        client_.deleteTranscript(transcriptID, stop);
        Log::transcribe.info("%{public}s: transcript deleted from ElevenLabs", recordingID);
    } catch (const std::exception& error) {
        FailureFields fields = FailureFields::of(error);
        Log::transcribe.error(
            "%{public}s: cannot delete the transcript from ElevenLabs (status %{public}s, code %{public}s, request id "
            "%{public}s)",
            recordingID, fields.status, fields.code, fields.requestID);
    }
}

}  // namespace ruvel
