/*
 * Builds the rows of the Recordings table from an archive scan, the saved state and the settings.
 * `load` gathers these and passes them to `rows`, which works out the transcription and processing
 * states for the whole scan, picks and sorts the recordings to list, and then fills the rows in
 * parallel. `processingStates` runs the planner and `processing` boils each planned action down to
 * one state. The lookup tables are finished before the parallel part starts and are only read in
 * it.
 */
#include "Status/RecordingList.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

#include "Archive/Archive.h"
#include "Base/Error.h"
#include "Base/ParallelFor.h"
#include "State/StateStore.h"
#include "Status/StatusPlans.h"
#include "Transcript/StoredTranscript.h"

namespace ruvel::RecordingList {

namespace {

using Processing = RecordingRow::Processing;

// The recordings the transcription planner gives up, whatever the time.
std::set<std::string> failedIDs(const std::vector<TranscriptionCandidate>& candidates,
                                const std::vector<std::string>& queue, std::int64_t maxAttempts) {
    std::set<std::string> failed;
    // The planner itself decides what counts as given up, so the table follows its plan; its other
    // actions are dropped.
    for (const TranscribeAction& action : plannedTranscriptions(candidates, queue, maxAttempts)) {
        if (action.kind() == TranscribeAction::Kind::failed) failed.insert(action.id());
    }
    return failed;
}

// The analysis of the raw transcript the manifest names; none when it cannot be read or parsed.
std::optional<SpeakerVoices> readVoices(const LocalRecording& recording) {
    const auto files = TranscriptFiles::of(recording);
    if (!files) return std::nullopt;
    try {
        // The text is read once and both analysed and parsed from that copy, so the two cannot
        // differ if the file changes meanwhile.
        const std::string raw = readRawTranscript(files->raw);
        return SpeakerVoices::of(raw, parseTranscript(raw));
    } catch (const Error&) {
        // Only an Error becomes "none"; an exception of another type passes through to the caller.
        return std::nullopt;
    }
}

RecordingRow makeRow(const LocalRecording& recording, const RecordingRow* earlier, const Transcript::Names& names) {
    const Manifest& manifest = recording.manifest;
    // Needs a manifest with a transcript entry; `rows` lists no recording without one.
    const TranscriptEntry& transcript = *manifest.transcript;
    RecordingRow row;
    row.id = manifest.id.str();
    row.startAt = manifest.startAt;
    row.durationMs = manifest.durationMs;
    row.title = manifest.displayTitle();
    row.transcribedAt = transcript.transcribedAt;
    // An earlier row without voices does not count, so a transcript that could not be read is
    // tried again on each load. Two rows that both lack a transcription time compare as equal.
    if (earlier && earlier->voices && earlier->transcribedAt == row.transcribedAt) {
        row.voices = earlier->voices;
    } else {
        row.voices = readVoices(recording);
    }
    if (!row.voices) {
        // Without the analysis the manifest's own speaker count stands in, and `unidentified` and
        // `speakerNames` stay empty.
        row.speakers = transcript.speakers;
        return row;
    }
    const auto& numbers = row.voices->speakers.numbers;
    row.speakers = row.voices->speakers.count();
    row.unidentified = static_cast<std::int64_t>(numbers.size());
    // The global names and the folder's corrections are applied here even when the voices were
    // kept, so a changed name shows without the raw transcript being read again.
    row.speakerNames = row.voices->labels(names, TranscriptEdits::load(recording.dir));
    return row;
}

// True when the decision is held for exactly this reason; a decision of another kind gives false.
template <class Reason>
bool heldFor(const RefineDecision& decision) {
    const auto* held = std::get_if<RefineDecision::Held>(&decision.value);
    return held && std::holds_alternative<Reason>(held->reason);
}

// A skip for another reason does not count as up to date.
bool skippedAsCurrent(const RefineDecision& decision) {
    const auto* skip = std::get_if<RefineDecision::Skip>(&decision.value);
    return skip && skip->reason == RefineDecision::SkipReason::current;
}

// The time a waiting decision is due, none for every other decision.
std::optional<Timestamp> waitUntil(const RefineDecision& decision) {
    const auto* wait = std::get_if<RefineDecision::Wait>(&decision.value);
    return wait ? std::optional(wait->until) : std::nullopt;
}

}  // namespace

std::vector<RecordingRow> load(const Config& config, const TimeZone& timeZone, Timestamp now,
                               const std::vector<RecordingRow>& previous) {
    const ArchiveScan scan = Archive(config.paths.archive, timeZone).scan();
    const AppState state = StateStore(config.paths.state()).load();
    const TranscriptionSettings& transcription = config.transcription();
    return rows(scan, state.transcription.retranscribe, transcription.maxAttempts, config.processing(),
                transcription.speakerNames, state.processing.paused, now, previous);
}

std::vector<RecordingRow> rows(const ArchiveScan& scan, const std::vector<std::string>& queue, std::int64_t maxAttempts,
                               const std::optional<ProcessingSettings>& processing, const Transcript::Names& names,
                               const std::map<ModelProvider, Pause>& paused, Timestamp now,
                               const std::vector<RecordingRow>& previous) {
    // A set, because each listed row looks up its id.
    const std::set<std::string> queued(queue.begin(), queue.end());
    const std::vector<TranscriptionCandidate> candidates = TranscribePlanner::candidates(scan.recordings);
    const std::set<std::string> failed = failedIDs(candidates, queue, maxAttempts);
    const std::unordered_map<std::string, Processing> states = processingStates(scan, processing, paused, now);
    // The keys and pointers refer into `previous`, which must stay unchanged until the rows are
    // made. `try_emplace` keeps the first of two rows with one id.
    std::unordered_map<std::string_view, const RecordingRow*> earlier(previous.size());
    for (const RecordingRow& row : previous) earlier.try_emplace(row.id, &row);

    struct Listed {
        const TranscriptionCandidate* candidate;
        const LocalRecording* recording;
    };
    std::vector<Listed> listed;
    // The candidates come in the map's order.
    auto recording = scan.recordings.begin();
    for (const TranscriptionCandidate& candidate : candidates) {
        // The iterator moves on for every candidate, listed or not. Advancing it only for the
        // listed ones would pair later candidates with the wrong recording.
        const LocalRecording& scanned = (recording++)->second;
        // The last check is what lets `makeRow` dereference the transcript entry.
        if (candidate.audioSHA256 && candidate.transcriptCurrent && scanned.manifest.transcript) {
            listed.push_back({&candidate, &scanned});
        }
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.candidate->startAt != b.candidate->startAt) return a.candidate->startAt > b.candidate->startAt;
        // Recordings with the same start are ordered by id, the greater first, so their order does
        // not change between loads.
        return a.candidate->id > b.candidate->id;
    });

    // Each row reads only its own folder; most of the time goes to reading,
    // hashing and parsing raw transcripts, which a few threads share.
    std::vector<RecordingRow> made(listed.size());
    parallelFor(listed.size(), [&](std::size_t i) {
        const std::string& id = listed[i].candidate->id;
        const auto before = earlier.find(id);
        RecordingRow& row = made[i];
        row = makeRow(*listed[i].recording, before == earlier.end() ? nullptr : before->second, names);
        // Failed is tested first, so a queued recording that the planner has given up shows as
        // failed.
        row.state = failed.contains(id)   ? RecordingRow::State::failed
                    : queued.contains(id) ? RecordingRow::State::queued
                                          : RecordingRow::State::none;
        // A recording without a planned action keeps the default, `off`.
        if (auto state = states.find(id); state != states.end()) row.processing = state->second;
    });
    return made;
}

std::unordered_map<std::string, Processing> processingStates(const ArchiveScan& scan,
                                                             const std::optional<ProcessingSettings>& processing,
                                                             const std::map<ModelProvider, Pause>& paused,
                                                             Timestamp now) {
    const std::vector<RefineAction> actions = plannedProcessing(scan, processing, paused, now);
    std::unordered_map<std::string, Processing> states(actions.size());
    for (const RefineAction& action : actions) {
        // The qualified name is needed because the parameter `processing` hides the function.
        states.emplace(action.id, RecordingList::processing(action));
    }
    return states;
}

// Reduces the cleanup and summary decisions to one state; the first match wins, so the order of
// the tests is the priority. A failed cleanup hides a summary that waits for a retry, and a retry
// of either step hides a pause of the other.
Processing processing(const RefineAction& action) {
    using Case = Processing::Case;
    const RefineDecision& cleanup = action.cleanup;
    const RefineDecision& summary = action.summary;
    if (cleanup.isFailed()) return Case::cleanupFailed;
    if (summary.isFailed()) return Case::summaryFailed;
    const std::optional<Timestamp> cleanupAt = waitUntil(cleanup);
    const std::optional<Timestamp> summaryAt = waitUntil(summary);
    // With cleanup due at 14:10 and the summary at 14:05, the row shows 14:05.
    if (cleanupAt && summaryAt) return Processing::Retry{std::min(*cleanupAt, *summaryAt)};
    if (cleanupAt || summaryAt) return Processing::Retry{cleanupAt ? *cleanupAt : *summaryAt};
    if (heldFor<RefineDecision::HeldPaused>(cleanup) || heldFor<RefineDecision::HeldPaused>(summary)) {
        return Case::paused;
    }
    // A step held for want of a key counts as waiting, like one ready to run. Cleanup is tested
    // before the summary, so when both have work to do the row names cleanup.
    if (cleanup.isRun() || heldFor<RefineDecision::HeldNoKey>(cleanup)) return Case::waitingForCleanup;
    if (summary.isRun() || heldFor<RefineDecision::HeldNoKey>(summary)) return Case::waitingForSummary;
    // A summary held back by cleanup is reported as waiting for cleanup, even when the cleanup
    // decision matched none of the tests above.
    if (heldFor<RefineDecision::HeldCleanup>(summary)) return Case::waitingForCleanup;
    // One current step is enough, as when the other is skipped for a different reason.
    if (skippedAsCurrent(cleanup) || skippedAsCurrent(summary)) return Case::upToDate;
    return Case::off;
}

}  // namespace ruvel::RecordingList
