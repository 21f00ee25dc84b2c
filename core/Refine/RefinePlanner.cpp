/*
 * Turns the recordings of an archive scan into candidates, and candidates into one cleanup and one
 * summary decision each. Candidates come either from checking and hashing the transcript files or
 * from the manifests alone; both ways share one helper that opens each month's folder once and
 * spreads the lookups over threads. Planning then filters and sorts the candidates and decides
 * cleanup before summary, because the summary's decision depends on the cleanup's. Planning
 * touches no files, so the same candidates, options and time give the same plan.
 */
#include "Refine/RefinePlanner.h"

#include <algorithm>
#include <unordered_map>

#include "Archive/ArchiveError.h"
#include "Archive/Sha256File.h"
#include "Base/ParallelFor.h"
#include "Files/FileAccess.h"

namespace ruvel {

bool RefineDecision::isPending() const {
    if (std::holds_alternative<Wait>(value) || std::holds_alternative<Run>(value)) return true;
    const auto* held = std::get_if<Held>(&value);
    // A hold for a missing key or for the cleanup does not count as pending, nor does a skip or a
    // failure; for those two `held` is null.
    return held && std::holds_alternative<HeldPaused>(held->reason);
}

namespace RefinePlanner {

namespace {

// A recording's files, looked up through its folder's name in the folder
// above it (the month's), which is opened once for all the recordings in it:
// the long path to them is walked once, and no folder is opened per recording.
struct RecordingFiles {
    // Points into the map that `each` builds and `folder` views the recording's own path, so this
    // value must not outlive either.
    const FolderFiles* parent;
    std::string_view folder;

    bool isRegularFile(const CanonicalText& name) const { return parent->isRegularFile(name.str(), folder); }
};

// An entry made from exactly this transcript whose file is still there.
bool current(const RecordingFiles& files, const std::optional<std::string>& hash, const Sha256Text& entryHash,
             const CanonicalText& file) {
    if (!hash || *hash == RefineCandidate::unhashed) return false;
    // The tests run from cheap to costly: the file system is asked only when the hashes match and
    // the name is a plain file name.
    return entryHash.sameBytes(*hash) && isPlainFileName(file) && files.isRegularFile(file);
}

// Both `candidates` and `recordedCandidates` end here; they differ only in where the hash comes
// from.
RefineCandidate candidate(const LocalRecording& recording, const RecordingFiles& files, std::optional<std::string> hash,
                          bool shaComputed) {
    const Manifest& manifest = recording.manifest;
    // The hash is moved into the candidate here, so the two checks below must read it from `made`
    // and not from the parameter.
    RefineCandidate made{
        manifest.id, manifest.startAt, std::move(hash), shaComputed, false, false, manifest.processingError.optional()};
    const auto& cleanup = manifest.cleanup;
    const auto& summary = manifest.summary;
    made.cleanupCurrent = cleanup && current(files, made.transcriptSHA256, cleanup->transcriptSHA256, cleanup->file);
    made.summaryCurrent = summary && current(files, made.transcriptSHA256, summary->transcriptSHA256, summary->file);
    return made;
}

// The hash of a usable transcript: recorded, or read from the raw file.
std::pair<std::optional<std::string>, bool> transcriptHash(const LocalRecording& recording,
                                                           const RecordingFiles& files) {
    const auto& transcript = recording.manifest.transcript;
    // Both the raw file and the readable one must be there, although only the raw one is hashed.
    // If either is missing the recording counts as having no transcript, even when a hash is
    // recorded.
    if (!transcript || !isPlainFileName(transcript->rawFile) || !isPlainFileName(transcript->file) ||
        !files.isRegularFile(transcript->rawFile) || !files.isRegularFile(transcript->file)) {
        return {std::nullopt, false};
    }
    // A recorded hash spares reading the whole raw file; the false flag tells
    // `RefinePass::recordHashes` that there is nothing to write back.
    if (const auto& recorded = transcript->transcriptSHA256) return {std::string(*recorded), false};
    try {
        return {sha256File(recording.dir / transcript->rawFile.str()), true};
    } catch (const ArchiveError&) {
        // A file that cannot be read gives the same result as no transcript, so one bad recording
        // ends in two skips instead of stopping the scan.
        return {std::nullopt, false};
    }
}

// The step's error when it belongs to this step and this transcript.
const ProcessingErrorEntry* stepError(const RefineCandidate& candidate, RefineStep step) {
    // An error left by an earlier transcript has another hash and is ignored, so a new transcript
    // starts with no attempts counted. The returned pointer points into the candidate.
    const auto& error = candidate.error;
    if (!error || error->step != step || !candidate.transcriptSHA256) return nullptr;
    return error->transcriptSHA256.sameBytes(*candidate.transcriptSHA256) ? &*error : nullptr;
}

// What the recorded error means for one step at the given time. `retryAt` is set only while it
// still lies in the future.
struct StepFacts {
    const ProcessingErrorEntry* error;
    bool exhausted;
    std::optional<Timestamp> retryAt;
};

StepFacts facts(const RefineCandidate& candidate, RefineStep step, const RefinePlanOptions& options, Timestamp now) {
    const ProcessingErrorEntry* error = stepError(candidate, step);
    if (!error) return {nullptr, false, std::nullopt};
    // A rejected failure ends the step at once; other failures end it when the attempts reach the
    // limit. With `maxAttempts` 3, two attempts leave the step open and three exhaust it.
    const bool exhausted = error->failureClass == FailureClass::rejected || error->attempts >= options.maxAttempts;
    std::optional<Timestamp> retryAt;
    // A retry time equal to `now` is already due, so the step may run.
    if (error->nextAttemptAt && *error->nextAttemptAt > now) retryAt = error->nextAttemptAt;
    return {error, exhausted, retryAt};
}

// The first test that applies decides, so their order matters. A current result comes before the
// failure record, so an old error cannot fail finished work, and the retry time comes last, so a
// wait is given only when the provider is neither paused nor without a key.
RefineDecision cleanupDecision(const RefineCandidate& candidate, const RefinePlanOptions& options, Timestamp now) {
    using D = RefineDecision;
    if (!candidate.transcriptSHA256) return D::skip(D::SkipReason::noTranscript);
    if (!options.cleanup) return D::skip(D::SkipReason::off);
    if (candidate.cleanupCurrent) return D::skip(D::SkipReason::current);
    const StepFacts step = facts(candidate, RefineStep::cleanup, options, now);
    if (step.exhausted) return D::failed();
    const ModelProvider provider = options.cleanup->provider;
    // A pause is tested before readiness, so a provider that is both paused and not ready is
    // reported as paused, which keeps the decision pending.
    if (auto paused = options.paused.find(provider); paused != options.paused.end()) {
        return D::held(D::HeldPaused{paused->second});
    }
    if (!options.ready.contains(provider)) return D::held(D::HeldNoKey{});
    if (step.retryAt) return D::wait(*step.retryAt);
    return D::run();
}

// Needs the cleanup decision made for the same candidate, options and time.
RefineDecision summaryDecision(const RefineCandidate& candidate, const RefineDecision& cleanup,
                               const RefinePlanOptions& options, Timestamp now) {
    using D = RefineDecision;
    if (!candidate.transcriptSHA256) return D::skip(D::SkipReason::noTranscript);
    if (!options.summary) return D::skip(D::SkipReason::off);
    if (candidate.summaryCurrent) return D::skip(D::SkipReason::current);
    const StepFacts step = facts(candidate, RefineStep::summary, options, now);
    // The summary's own exhausted error is looked at before the cleanup's state, so it shows as
    // failed even while the cleanup waits.
    if (step.exhausted) return D::failed();
    // Only a cleanup that runs or is skipped lets the summary go on. When both get `run`, the
    // cleanup has not happened yet at planning time, so whoever carries out the action must do it
    // first.
    if (std::holds_alternative<D::Wait>(cleanup.value) || std::holds_alternative<D::Held>(cleanup.value) ||
        cleanup.isFailed()) {
        return D::held(D::HeldCleanup{});
    }
    const ModelProvider provider = options.summary->provider;
    if (auto paused = options.paused.find(provider); paused != options.paused.end()) {
        return D::held(D::HeldPaused{paused->second});
    }
    if (!options.ready.contains(provider)) return D::held(D::HeldNoKey{});
    if (step.retryAt) return D::wait(*step.retryAt);
    return D::run();
}

}  // namespace

namespace {

// Builds one candidate per recording on a few threads: each looks only at its
// own folder, and most of the work is waiting for the file system.
template <class Make>
std::vector<RefineCandidate> each(const Recordings& recordings, const Make& make) {
    // Keyed by the parent's path, viewed in the recordings' own paths.
    std::unordered_map<std::string_view, FolderFiles> parents;
    std::vector<std::pair<const LocalRecording*, RecordingFiles>> all;
    all.reserve(recordings.size());
    for (const auto& [id, recording] : recordings) {
        const std::string_view dir = recording.dir.native();
        const auto slash = dir.rfind('/');
        // For "a/05/rec" the parent is "a/05" and the folder "rec"; a bare "rec" gets the parent
        // "."; for "/rec" the slash is at 0, and the minimum length of 1 keeps "/" as the parent
        // instead of an empty path.
        const std::string_view parent =
            slash == std::string_view::npos ? "." : dir.substr(0, std::max<std::size_t>(slash, 1));
        auto at = parents.find(parent);
        if (at == parents.end()) at = parents.try_emplace(parent, std::filesystem::path(parent)).first;
        // The address of the map's value stays valid while more parents are added, because an
        // `unordered_map` does not move its elements when it grows.
        all.push_back({&recording, {&at->second, slash == std::string_view::npos ? dir : dir.substr(slash + 1)}});
    }
    // Sized in advance so that each index writes only its own slot: the threads need no lock and
    // the result keeps the map's order.
    std::vector<RefineCandidate> made(all.size());
    parallelFor(all.size(), [&](std::size_t i) { made[i] = make(*all[i].first, all[i].second); });
    return made;
}

}  // namespace

std::vector<RefineCandidate> candidates(const Recordings& recordings) {
    return each(recordings, [](const LocalRecording& recording, const RecordingFiles& files) {
        // The flag goes along with the hash so that `RefinePass::recordHashes` can later save what
        // was computed here.
        auto [hash, computed] = transcriptHash(recording, files);
        return candidate(recording, files, std::move(hash), computed);
    });
}

std::vector<RefineCandidate> recordedCandidates(const Recordings& recordings) {
    return each(recordings, [](const LocalRecording& recording, const RecordingFiles& files) {
        const auto& transcript = recording.manifest.transcript;
        std::optional<std::string> hash;
        // A transcript without a recorded hash still gets a value, since an absent one would make
        // both steps skip as `noTranscript`.
        if (transcript) {
            hash = transcript->transcriptSHA256 ? transcript->transcriptSHA256->str()
                                                : std::string(RefineCandidate::unhashed);
        }
        return candidate(recording, files, std::move(hash), false);
    });
}

std::vector<RefineAction> plan(const std::vector<RefineCandidate>& candidates, const RefinePlanOptions& options,
                               Timestamp now) {
    std::vector<const RefineCandidate*> chosen;
    chosen.reserve(candidates.size());
    for (const RefineCandidate& candidate : candidates) {
        // Absent `ids` lets every candidate through, while an empty set lets none through.
        if (!options.ids || options.ids->contains(candidate.id)) chosen.push_back(&candidate);
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const RefineCandidate* a, const RefineCandidate* b) {
        if (a->startAt != b->startAt) return a->startAt < b->startAt;
        return a->id < b->id;
    });
    std::vector<RefineAction> actions;
    actions.reserve(chosen.size());
    for (const RefineCandidate* candidate : chosen) {
        // The cleanup decision is moved into the action only after the summary decision has read
        // it.
        RefineDecision cleanup = cleanupDecision(*candidate, options, now);
        RefineDecision summary = summaryDecision(*candidate, cleanup, options, now);
        actions.push_back({candidate->id, std::move(cleanup), std::move(summary)});
    }
    return actions;
}

// Tests the pause before the key, as `summaryDecision` does, so both give the same cause when a
// provider is paused and has no key.
std::optional<SummaryUnavailableReason> summaryUnavailable(const ProcessingSettings& processing,
                                                           const std::set<ModelProvider>& ready,
                                                           const std::map<ModelProvider, Pause>& paused) {
    using R = SummaryUnavailableReason;
    if (!processing.enabled) return R{R::ProcessingOff{}};
    if (!processing.summaryModel) return R{R::NoModel{}};
    const ModelProvider provider = processing.summaryModel->provider;
    if (auto pause = paused.find(provider); pause != paused.end()) return R{R::Paused{provider, pause->second}};
    if (ready.contains(provider)) return std::nullopt;
    return R{R::NoKey{provider}};
}

}  // namespace RefinePlanner

}  // namespace ruvel
