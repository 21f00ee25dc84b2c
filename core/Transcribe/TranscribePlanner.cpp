/*
 * Plans what happens to the recordings of an archive. Manifests are first reduced to candidates,
 * which is where file checks happen; the plan then filters them, sorts them and decides on one
 * action apiece. Planning works on the candidates, the options and the given time alone, so the
 * same input gives the same plan.
 */
#include "Transcribe/TranscribePlanner.h"

#include <algorithm>

#include "Base/ParallelFor.h"
#include "Files/FileAccess.h"

namespace ruvel {

const std::string& TranscribeAction::id() const {
    // The explicit return type keeps this a reference into the stored action; without it the
    // lambda would return a copy and the method a dangling reference.
    return std::visit([](const auto& action) -> const std::string& { return action.id; }, value);
}

namespace TranscribePlanner {

TranscriptionCandidate candidate(const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    TranscriptionCandidate candidate;
    candidate.id = manifest.id;
    candidate.startAt = manifest.startAt;
    candidate.durationMs = manifest.durationMs;
    // An empty hash stands for no usable audio, be it absent from the manifest or missing on disk.
    if (manifest.audio && !recording.filesMissing) candidate.audioSHA256 = std::string(manifest.audio->sha256);
    candidate.hasTranscript = manifest.transcript.has_value();
    // The hash test comes before the comparison because it guarantees that the manifest's audio is
    // present. A transcript is current when it was made from this audio and its file still exists.
    candidate.transcriptCurrent = manifest.transcript && candidate.audioSHA256 &&
                                  manifest.transcript->audioSHA256.sameBytes(manifest.audio->sha256) &&
                                  isRegularFile(recording.dir / manifest.transcript->file.str());
    candidate.error = manifest.transcriptionError.optional();
    return candidate;
}

std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings) {
    std::vector<const LocalRecording*> ordered;
    ordered.reserve(recordings.size());
    for (const auto& [id, recording] : recordings) ordered.push_back(&recording);
    // Each candidate may wait for one file status; a large archive asks them side by side.
    std::vector<TranscriptionCandidate> result(ordered.size());
    // The result has its full size beforehand and each call writes its own slot, so no lock is
    // needed and the map's order is kept.
    parallelFor(ordered.size(), [&](std::size_t i) { result[i] = candidate(*ordered[i]); });
    return result;
}

namespace {

// The first matching rule wins, so the order counts. Missing audio outranks even a forced repeat,
// and a forced recording with a failure record is still held to the failure rules below.
TranscribeAction decide(const TranscriptionCandidate& c, const TranscribePlanOptions& options, Timestamp now) {
    using Action = TranscribeAction;
    if (!c.audioSHA256) return {Action::Skip{c.id, Action::SkipReason::noAudio}};
    if (c.transcriptCurrent && !options.forced.contains(c.id))
        return {Action::Skip{c.id, Action::SkipReason::upToDate}};
    const Action transcribe{Action::Transcribe{c.id, c.hasTranscript, c.durationMs}};
    if (options.retryFailed || !c.error) return transcribe;
    const TranscriptionErrorEntry& error = *c.error;
    // A failure recorded for other audio says nothing about this audio.
    if (error.audioSHA256 && !error.audioSHA256->sameBytes(*c.audioSHA256)) return transcribe;
    if (error.failureClass == FailureClass::rejected) return {Action::Failed{c.id}};
    // The limit is today's setting, not the one in force at the failure. An entry with 3 attempts
    // is given up at a limit of 3, but is due again once the limit is raised to 5, as a final
    // entry has no time to wait for.
    if (error.attempts >= options.maxAttempts) return {Action::Failed{c.id}};
    // A recording is due at the very moment of its next attempt, not only after it.
    if (error.nextAttemptAt && now < *error.nextAttemptAt) return {Action::Wait{c.id, *error.nextAttemptAt}};
    return transcribe;
}

}  // namespace

std::vector<TranscribeAction> plan(const std::vector<TranscriptionCandidate>& candidates,
                                   const TranscribePlanOptions& options, Timestamp now) {
    std::vector<const TranscriptionCandidate*> selected;
    for (const TranscriptionCandidate& c : candidates) {
        if (!options.ids || options.ids->contains(c.id)) selected.push_back(&c);
    }
    // std::string compares as unsigned bytes, which is the UTF-8 byte order.
    std::stable_sort(selected.begin(), selected.end(), [](const auto* a, const auto* b) {
        // Oldest first, so a pass that runs out of time leaves the newer recordings for later; the
        // identifier settles equal start times.
        if (a->startAt != b->startAt) return a->startAt < b->startAt;
        return a->id < b->id;
    });
    std::vector<TranscribeAction> actions;
    actions.reserve(selected.size());
    for (const TranscriptionCandidate* c : selected) actions.push_back(decide(*c, options, now));
    return actions;
}

}  // namespace TranscribePlanner

}  // namespace ruvel
