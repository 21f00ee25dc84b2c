#pragma once
// The transcription pass: one walk through the archive that plans every
// recording, transcribes the due ones one at a time, records each failure
// with its next attempt in the recording's manifest, raises and lifts pauses
// for a rejected key or a used-up balance, and stores its section of
// state.json over a fresh reading of the file, so sections others wrote
// meanwhile survive. A run fails with ArchiveError (scan, failure records),
// TranscribeError (identifiers it cannot take), ContextError "cannot write
// state.json", or Cancelled when a balance read is cancelled; an engine
// failure of one recording is recorded, not thrown. Takes no lock: the job
// that runs it holds the sync lock.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Archive/Archive.h"
#include "Base/Duration.h"
#include "Base/JobProgress.h"
#include "Config/Config.h"
#include "HTTP/Sleeper.h"
#include "HTTP/Transport.h"
#include "Notify/Notification.h"
#include "Scribe/ElevenLabsAccount.h"
#include "Scribe/ScribeClient.h"
#include "Scribe/TranscribeRequest.h"
#include "Speech/SpeechEngine.h"
#include "State/StateStore.h"
#include "Time/WallClock.h"
#include "Transcribe/TranscribePassReport.h"
#include "Transcribe/TranscribePlanner.h"

namespace ruvel {

// How one run behaves.
struct TranscribePassOptions {
    // Clear earlier failure records and give every failed recording another attempt now.
    bool retryFailed = false;
    // Only these recordings, each of which must be in the archive.
    std::optional<std::set<std::string>> ids;
    // Plan and report only: no engine call, nothing written into the archive.
    bool dryRun = false;
    // No recording is started once this much time has passed.
    Duration timeBudget;

    bool operator==(const TranscribePassOptions&) const = default;
};

class TranscribePass {
public:
    using Recordings = std::map<std::string, LocalRecording>;

    // The part of the transcription settings a pass needs.
    struct Settings {
        TranscribeRequest request;
        std::string transcriptModel;
        std::uint32_t maxAttempts = 0;
        bool deleteRemote = false;
        double lowCreditHours = 0;
        std::map<std::string, std::string> speakerNames;

        static Settings from(const TranscriptionSettings& settings);
        bool operator==(const Settings&) const = default;
    };

    static constexpr Duration timeBudget = Duration::seconds(1200);
    static constexpr Duration balanceMaxAge = Duration::seconds(21600);
    static constexpr Duration probeInterval = Duration::seconds(21600);
    // Hosted uploads: at most two repeats of a 429 or 5xx answer.
    static inline const RetryPolicy uploadRetry{2, Duration::seconds(5), Duration::seconds(120), false};
    static constexpr Duration uploadTimeout = Duration::seconds(2700);
    static constexpr std::int64_t maxUploadBytes = 25'000'000;

    TranscribePass(std::shared_ptr<const SpeechEngine> engine, std::optional<ElevenLabsAccount> elevenLabs,
                   Archive archive, Settings settings, StateStore state);
    // The ElevenLabs engine and account over one client.
    TranscribePass(const ScribeClient& client, Archive archive, Settings settings, StateStore state);

    // The pass for the configured engine and key; none, with the reason
    // logged, when transcription cannot run. `localEngine` is the engine of
    // this computer, when it has one; `sleeper` waits between upload retries.
    static std::optional<TranscribePass> forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                   std::shared_ptr<const SpeechEngine> localEngine,
                                                   const TimeZone& timeZone, Sleeper sleeper = Sleeper::task());

    TranscribePassReport run(const TranscribePassOptions& options, const WallClock& clock,
                             std::stop_token cancel = {}) const;
    // The pass body over a transcription state changed in place; `run` stores it.
    static TranscribePassReport run(const TranscribePass& pass, TranscriptionState& state,
                                    const TranscribePassOptions& options, const WallClock& clock,
                                    std::stop_token cancel);

    // Queues the recordings to be transcribed again, then runs over them.
    // Checks every identifier before anything changes.
    TranscribePassReport retranscribe(const std::vector<std::string>& ids, const WallClock& clock,
                                      std::stop_token cancel = {}) const;
    TranscribePassReport retryFailed(const WallClock& clock, std::stop_token cancel = {}) const;
    // None when another job holds the sync lock at `lockFile`.
    std::optional<TranscribePassReport> retryFailed(const WallClock& clock, const std::filesystem::path& lockFile,
                                                    std::stop_token cancel = {}) const;
    // A sync run's transcription phase; a failure is logged and gives none.
    std::optional<TranscriptionPhaseSummary> syncPhase(bool dryRun, const WallClock& clock,
                                                       std::stop_token cancel = {}) const;
    // The notices the report earns, remembered in state.json; fails when
    // state.json cannot be written.
    std::vector<NotificationKind> notifications(const TranscribePassReport& report) const;

    // The queue without the recordings that can no longer be transcribed.
    static std::vector<std::string> pruneQueue(const std::vector<std::string>& queue, const Recordings& recordings);
    // Removes the failure records of `ids` (absent: all); records cleared
    // before a failed write stay cleared.
    static void clearFailures(const Archive& archive, Recordings& recordings,
                              const std::optional<std::set<std::string>>& ids);
    // Speaker samples for current transcripts that never recorded any.
    static void backfillSpeakerSamples(const Archive& archive, Recordings& recordings,
                                       const std::vector<TranscribeAction>& plan, std::stop_token stop = {});

    std::shared_ptr<const SpeechEngine> engine;
    std::optional<ElevenLabsAccount> elevenLabs;  // the ElevenLabs engine only
    Archive archive;
    Settings settings;
    StateStore state;
    // A job puts its own here before it runs the pass.
    ProgressReporter progress = ProgressReporter::none();
    StopRequest stop = StopRequest::none();
};

}  // namespace ruvel
