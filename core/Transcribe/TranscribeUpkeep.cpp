/*
 * Upkeep around a transcription pass: it drops queue entries that cannot be transcribed, clears
 * stored failure records and adds speaker samples to current transcripts that have none. Both
 * steps that change a manifest edit a copy, write it to the recording's folder and only then move
 * it into the map, so a failed write leaves the map as it was.
 */
#include "Base/Log.h"
#include "Scribe/TranscriptResponse.h"
#include "Transcribe/SpeakerSamples.h"
#include "Transcribe/TranscribePass.h"
#include "Transcript/StoredTranscript.h"

namespace ruvel {

// Order and repeated ids survive, since the queue is copied entry by entry and the argument stays
// untouched.
std::vector<std::string> TranscribePass::pruneQueue(const std::vector<std::string>& queue,
                                                    const Recordings& recordings) {
    std::vector<std::string> kept;
    for (const std::string& id : queue) {
        const auto found = recordings.find(id);
        if (found == recordings.end()) {
            Log::transcribe.info("%{public}s: left the queue, not in the archive", id);
        } else if (!found->second.manifest.audio || found->second.filesMissing) {
            Log::transcribe.info("%{public}s: left the queue, no audio on disk", id);
        } else {
            kept.push_back(id);
        }
    }
    return kept;
}

// With `ids` absent every recording is considered. A write that throws ends the loop: recordings
// earlier in the map stay cleared, later ones keep their error.
void TranscribePass::clearFailures(const Archive&, Recordings& recordings,
                                   const std::optional<std::set<std::string>>& ids) {
    for (auto& [id, recording] : recordings) {
        if ((ids && !ids->contains(id)) || !recording.manifest.transcriptionError) continue;
        Manifest manifest = recording.manifest;
        manifest.transcriptionError.reset();
        Archive::writeManifest(manifest, recording.dir);
        recording.manifest = std::move(manifest);
        Log::transcribe.info("%{public}s: failure record cleared", id);
    }
}

namespace {

// The caller must have checked that the manifest has both a transcript and an audio entry, as both
// are dereferenced here. An empty list and absence differ: the list gets recorded, absence leaves
// the manifest alone.
std::optional<std::vector<std::string>> samplesFor(const std::string& id, const LocalRecording& recording) {
    const Manifest& manifest = recording.manifest;
    std::optional<TranscriptResponse> response;
    try {
        response = parseTranscript(readRawTranscript(recording.dir / manifest.transcript->rawFile.str()));
    } catch (const Error&) {
        Log::transcribe.error("%{public}s: no speaker samples, the stored response cannot be read", id);
        // Recording an empty list marks the work as done, so an unreadable response is not tried
        // again on each pass.
        return std::vector<std::string>{};
    }
    return SpeakerSamples::generate(id, *response, recording.dir / manifest.audio->file.str(), recording.dir, {});
}

}  // namespace

void TranscribePass::backfillSpeakerSamples(const Archive&, Recordings& recordings,
                                            const std::vector<TranscribeAction>& plan, std::stop_token stop) {
    for (const TranscribeAction& action : plan) {
        const auto* skip = std::get_if<TranscribeAction::Skip>(&action.value);
        if (!skip || skip->reason != TranscribeAction::SkipReason::upToDate) continue;
        if (stop.stop_requested()) return;
        const auto found = recordings.find(skip->id);
        if (found == recordings.end()) continue;
        LocalRecording& recording = found->second;
        const Manifest& manifest = recording.manifest;
        // The presence of the list counts, not its length: an empty one also means done.
        if (!manifest.transcript || manifest.transcript->speakerSamples || !manifest.audio) continue;

        const auto samples = samplesFor(skip->id, recording);
        if (!samples) continue;
        Manifest changed = manifest;
        changed.transcript->speakerSamples = std::vector<CanonicalText>(samples->begin(), samples->end());
        try {
            Archive::writeManifest(changed, recording.dir);
        } catch (const ArchiveError& error) {
            Log::transcribe.error("%{public}s: cannot record the speaker samples: %{public}s", skip->id,
                                  error.description());
            // The map still has no samples for this recording, so a later pass can try again.
            continue;
        }
        recording.manifest = std::move(changed);
    }
}

}  // namespace ruvel
