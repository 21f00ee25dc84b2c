#pragma once
// What the program remembers between runs in state.json: the last sync run,
// notice flags, the transcription pause and queue, per-provider processing
// pauses and the recordings the user deleted. Plain values with the
// operations the passes and jobs apply before they write (StateStore.h).
// Decoding fails with json::DecodingError; nothing else here fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base/EnumTable.h"
#include "Base/Outcome.h"
#include "JSON/Forward.h"
#include "Models/ModelProvider.h"
#include "Time/Timestamp.h"

namespace ruvel {

// Why transcription or a provider is paused.
enum class Pause { quota, key };

inline constexpr EnumTable pauseTable{std::array{
    std::pair{Pause::quota, std::string_view("quota")},
    std::pair{Pause::key, std::string_view("key")},
}};

// One recording that failed in a run.
struct RunFailure {
    std::string id;
    std::string error;

    static RunFailure decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const RunFailure&) const = default;
};

// One finished sync run.
struct RunSummary {
    Timestamp startedAt;
    Timestamp finishedAt;
    // Named counters; one that stayed at zero is absent.
    std::map<std::string, std::int64_t> counts;
    std::vector<RunFailure> failures;
    std::int64_t exitCode = 0;
    std::optional<std::string> error;

    // The outcome for exit codes 0 to 6; none for any other.
    std::optional<Outcome> outcome() const;

    static RunSummary decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const RunSummary&) const = default;
};

// The last ElevenLabs balance read.
struct BalanceSnapshot {
    double hours = 0;
    Timestamp checkedAt;
    std::optional<Timestamp> resetsAt;

    static BalanceSnapshot decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const BalanceSnapshot&) const = default;
};

struct TranscriptionState {
    std::optional<Pause> paused;
    std::optional<Timestamp> pausedAt;
    std::optional<Timestamp> lastProbeAt;
    bool pauseAlertShown = false;
    bool lowCreditWarned = false;
    std::vector<std::string> failuresAlerted;
    std::optional<BalanceSnapshot> balance;
    std::vector<std::string> retranscribe;  // queue order, no repeats
    std::optional<std::string> speakerNamesSHA256;

    // A new pause (or a change of reason) starts at `now` and is not yet
    // notified; a quota pause also records `now` as the last probe.
    void pause(Pause reason, Timestamp now);
    // Back to running; the notice flags of other kinds, the balance and the queue stay.
    void resume();
    // Appends the identifiers not yet queued, in the given order.
    void enqueueRetranscribe(const std::vector<std::string>& ids);

    static TranscriptionState decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const TranscriptionState&) const = default;
};

struct ProcessingState {
    std::map<ModelProvider, Pause> paused;
    std::vector<ModelProvider> pauseNotified;  // no repeats

    // Nothing when already paused for this reason; otherwise pauses and
    // forgets that the provider's pause was notified.
    void pause(ModelProvider provider, Pause reason);
    void resume(ModelProvider provider);
    void markNotified(ModelProvider provider);
    bool isEmpty() const { return paused.empty() && pauseNotified.empty(); }

    // Entries naming no provider or no pause reason are skipped, repeats dropped.
    static ProcessingState decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const ProcessingState&) const = default;
};

struct AppState {
    std::optional<RunSummary> lastRun;
    bool authNotificationSent = false;
    TranscriptionState transcription;
    ProcessingState processing;
    // Recordings the user deleted, by identifier, and when.
    std::map<std::string, Timestamp> deleted;

    static AppState decode(const json::In& in);
    void encode(json::ObjectWriter& w) const;
    bool operator==(const AppState&) const = default;
};

}  // namespace ruvel
