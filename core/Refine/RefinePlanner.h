#pragma once
// What the processing pass does about each recording's cleanup and summary:
// skip it, run it now, wait for its retry time, hold it back or give up. The
// plan is a pure function of the candidates, the options and the time; the
// candidates are built from an archive scan by reading only the recording
// folders, and building them never fails (an unreadable transcript counts as
// none).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Base/EnumTable.h"
#include "Config/Settings.h"
#include "Models/ModelChoice.h"
#include "Refine/SummaryUnavailableReason.h"
#include "State/AppState.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RefineCandidate {
    // Stands in for the hash when the manifest records none and the files were not read.
    static constexpr std::string_view unhashed = "unhashed";

    std::string id;
    Timestamp startAt;
    // The raw transcript's SHA-256 (or `unhashed`); absent without a usable transcript.
    std::optional<std::string> transcriptSHA256;
    // Computed now because the manifest does not record it.
    bool shaComputed = false;
    bool cleanupCurrent = false;
    bool summaryCurrent = false;
    std::optional<ProcessingErrorEntry> error;

    bool operator==(const RefineCandidate&) const = default;
};

struct RefinePlanOptions {
    std::optional<ModelChoice> cleanup;  // none: cleanup off
    std::optional<ModelChoice> summary;  // none: summaries off
    std::set<ModelProvider> ready;
    std::map<ModelProvider, Pause> paused;
    std::uint32_t maxAttempts = 0;
    std::optional<std::set<std::string>> ids;  // when present, only these

    bool operator==(const RefinePlanOptions&) const = default;
};

struct RefineDecision {
    enum class SkipReason { noTranscript, off, current };

    struct Skip {
        SkipReason reason;
        bool operator==(const Skip&) const = default;
    };
    struct Wait {
        Timestamp until;
        bool operator==(const Wait&) const = default;
    };
    struct HeldPaused {
        Pause pause;
        bool operator==(const HeldPaused&) const = default;
    };
    struct HeldNoKey {
        bool operator==(const HeldNoKey&) const = default;
    };
    struct HeldCleanup {
        bool operator==(const HeldCleanup&) const = default;
    };
    using HoldReason = std::variant<HeldPaused, HeldNoKey, HeldCleanup>;
    struct Held {
        HoldReason reason;
        bool operator==(const Held&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    struct Run {
        bool operator==(const Run&) const = default;
    };

    std::variant<Skip, Wait, Held, Failed, Run> value;

    static RefineDecision skip(SkipReason reason) { return {Skip{reason}}; }
    static RefineDecision wait(Timestamp until) { return {Wait{until}}; }
    static RefineDecision held(HoldReason reason) { return {Held{reason}}; }
    static RefineDecision failed() { return {Failed{}}; }
    static RefineDecision run() { return {Run{}}; }

    bool isRun() const { return std::holds_alternative<Run>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    // wait, run, or held for a paused provider.
    bool isPending() const;

    bool operator==(const RefineDecision&) const = default;
};

inline constexpr EnumTable refineSkipReasonTable{std::array{
    std::pair{RefineDecision::SkipReason::noTranscript, std::string_view("noTranscript")},
    std::pair{RefineDecision::SkipReason::off, std::string_view("off")},
    std::pair{RefineDecision::SkipReason::current, std::string_view("current")},
}};

struct RefineAction {
    std::string id;
    RefineDecision cleanup;
    RefineDecision summary;

    bool isFailed() const { return cleanup.isFailed() || summary.isFailed(); }
    bool isWaiting() const { return !isFailed() && (cleanup.isPending() || summary.isPending()); }

    bool operator==(const RefineAction&) const = default;
};

namespace RefinePlanner {

using Recordings = std::map<std::string, LocalRecording>;

// One candidate per recording, in the map's order. Checks that the
// transcript files are regular files and hashes the raw transcript when the
// manifest records no hash.
std::vector<RefineCandidate> candidates(const Recordings& recordings);
// From what the manifests record; only the cleaned-transcript and summary
// files are looked for.
std::vector<RefineCandidate> recordedCandidates(const Recordings& recordings);
// The candidates that pass the `ids` filter, oldest first (ties by id).
std::vector<RefineAction> plan(const std::vector<RefineCandidate>& candidates, const RefinePlanOptions& options,
                               Timestamp now);
// Why no summary can be asked for; none when one can.
std::optional<SummaryUnavailableReason> summaryUnavailable(const ProcessingSettings& processing,
                                                           const std::set<ModelProvider>& ready,
                                                           const std::map<ModelProvider, Pause>& paused);

}  // namespace RefinePlanner

}  // namespace ruvel
