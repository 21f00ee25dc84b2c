#pragma once
// The account-side work of a transcription pass: reading the ElevenLabs
// balance into the state's snapshot, and deleting a transcript at ElevenLabs
// once it is stored here. Neither turns a failure at ElevenLabs into a
// failure of the pass: both log it, and only a cancelled balance read
// reaches the caller (as Cancelled).

#include <optional>
#include <stop_token>
#include <string_view>

#include "Scribe/ScribeClient.h"
#include "State/AppState.h"

namespace ruvel {

class ElevenLabsAccount {
public:
    explicit ElevenLabsAccount(ScribeClient client) : client_(std::move(client)) {}

    // The new snapshot, also stored as the state's balance; none when the
    // balance cannot be read, and the state keeps its previous snapshot.
    std::optional<BalanceSnapshot> readBalance(TranscriptionState& state, Timestamp now, std::stop_token stop) const;
    // Logs the outcome with the recording's id; never fails, not even when cancelled.
    void deleteTranscript(std::string_view transcriptID, std::string_view recordingID,
                          std::stop_token stop) const noexcept;

private:
    ScribeClient client_;
};

}  // namespace ruvel
