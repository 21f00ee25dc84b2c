/*
 * Carries one recording from audio to recorded transcript in a fixed order of steps. The engine's
 * raw answer is the source of everything: its bytes are stored and hashed, and the response parsed
 * from them feeds the rendered text, the speaker samples and the manifest entry. askEngine() and
 * write() translate foreign exceptions, so callers can tell a SpeechError from a cancellation.
 * Deletions, first of old side files and then of the remote copy, wait until the manifest is on
 * disk.
 */
#include "Transcribe/TranscribeExecutor.h"

#include <chrono>

#include "Archive/Sha256File.h"
#include "Base/Error.h"
#include "Base/FileSystemError.h"
#include "Base/Log.h"
#include "Files/Atomic.h"
#include "Speech/SpeechError.h"
#include "Transcribe/SpeakerSamples.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {

namespace {

// A SpeechError passes unchanged and a cancellation stays one; any other standard exception
// becomes a general upload failure without its original text. The specific handlers must stay
// ahead of std::exception.
RawTranscript askEngine(const SpeechEngine& engine, const std::filesystem::path& audio,
                        const TranscribeRequest& request, const ProgressReporter& progress, std::stop_token stop) {
    try {
        return engine.transcribe(audio, request, progress, stop);
    } catch (const SpeechError&) {
        throw;
    } catch (const Cancelled&) {
        throw Cancelled();
    } catch (const std::exception&) {
        throw SpeechError::io("upload failed");
    }
}

// The side files belong to the transcript being replaced; they go only once
// the new one is recorded, so a failure before that keeps the user's work.
void removeSideFiles(const std::string& id, const std::filesystem::path& dir) {
    for (std::string_view name : {Manifest::cleanedTranscriptFile, Manifest::transcriptEditsFile}) {
        std::error_code error;
        // A file that does not exist is not an error for remove(), so a recording without side
        // files passes quietly. A real failure is only logged, since the new transcript is already
        // recorded, and it ends the loop.
        std::filesystem::remove(dir / name, error);
        if (error) {
            Log::transcribe.error("%{public}s: cannot delete the old cleaned transcript or corrections", id);
            return;
        }
    }
}

}  // namespace

// The model falls back to request_.model, read from the member because the parameter has been
// moved from by then. This relies on request_ being declared before transcriptModel_ in the class.
TranscribeExecutor::TranscribeExecutor(std::shared_ptr<const SpeechEngine> engine,
                                       std::optional<ElevenLabsAccount> elevenLabs, TranscribeRequest request,
                                       std::optional<std::string> transcriptModel, bool deleteRemote,
                                       std::map<std::string, std::string> speakerNames, ProgressReporter progress)
    : engine_(std::move(engine)),
      elevenLabs_(std::move(elevenLabs)),
      request_(std::move(request)),
      transcriptModel_(transcriptModel.value_or(request_.model)),
      deleteRemote_(deleteRemote),
      speakerNames_(std::move(speakerNames)),
      progress_(std::move(progress)) {}

void TranscribeExecutor::write(std::string_view data, const std::filesystem::path& file) {
    try {
        Atomic::write(data, file);
    } catch (const FileSystemError& error) {
        // The file system's own description is kept; other exceptions give only a general text.
        throw SpeechError::io(error.description());
    } catch (const std::exception&) {
        throw SpeechError::io("write failed");
    }
}

Manifest TranscribeExecutor::transcribe(const LocalRecording& recording, Timestamp now, std::stop_token stop) const {
    const std::filesystem::path& dir = recording.dir;
    // Works on a copy, so the caller's recording still holds the old manifest, whether the call
    // succeeds or throws.
    Manifest manifest = recording.manifest;
    const std::string id = manifest.id;
    // Checked before the engine is called, so a recording without audio costs no request.
    if (!manifest.audio) throw SpeechError::io("the recording has no audio");
    const std::filesystem::path audio = dir / manifest.audio->file.str();
    // Taken from the manifest, not computed again; the entry records it as the audio this
    // transcript was made from.
    const std::string audioSHA256 = manifest.audio->sha256;
    // A steady clock, because the system time may be set during a long upload. It serves only the
    // log line; the stored time is the caller's now.
    const auto began = std::chrono::steady_clock::now();

    const RawTranscript raw = askEngine(*engine_, audio, request_, progress_, stop);
    // Read before stored: an unreadable answer never replaces a good transcript.
    const TranscriptResponse response = convertingToSpeechErrors([&] { return raw.parse(); });
    write(raw.body, dir / Manifest::transcriptRawFile);

    // The old side files do not belong to this answer: render without them.
    const std::string transcriptSHA256 = sha256Hex(raw.body);
    const Transcript::Rendered rendered =
        TranscriptRendering::render(response, transcriptSHA256, std::nullopt, std::nullopt, speakerNames_);
    write(rendered.markdown, dir / Manifest::transcriptFile);

    // The old entry's sample names must be read before the entry is replaced below; generate()
    // uses them to remove files no longer needed.
    std::vector<std::string> previous;
    if (manifest.transcript && manifest.transcript->speakerSamples) {
        for (const CanonicalText& name : *manifest.transcript->speakerSamples) previous.emplace_back(name.str());
    }
    const auto samples = SpeakerSamples::generate(id, response, audio, dir, previous);

    // Starts from an empty entry, so no field of the old transcript survives by accident.
    TranscriptEntry entry;
    entry.file = std::string(Manifest::transcriptFile);
    entry.rawFile = std::string(Manifest::transcriptRawFile);
    entry.model = transcriptModel_;
    if (response.languageCode) entry.language = *response.languageCode;
    entry.audioSHA256 = audioSHA256;
    entry.audioSeconds = response.audioDurationSecs;
    entry.speakers = rendered.speakers;
    entry.words = rendered.words;
    entry.transcribedAt = now;
    // An empty list is stored as such and means there are no samples to make; when generate()
    // returned nothing the field stays unset, which keeps the two cases apart for a later pass.
    if (samples) entry.speakerSamples = std::vector<CanonicalText>(samples->begin(), samples->end());
    entry.transcriptSHA256 = transcriptSHA256;
    manifest.transcript = std::move(entry);
    // Cleared in the same write that adds the transcript, so an earlier failure does not remain
    // beside it.
    manifest.transcriptionError.reset();
    try {
        Archive::writeManifest(manifest, dir);
    } catch (const ArchiveError& error) {
        // Throwing here leaves before removeSideFiles(), so the cleaned transcript and corrections
        // stay on disk.
        throw SpeechError::io(error.description());
    }
    removeSideFiles(id, dir);

    // The cast cuts off fractions: 61.9 s is logged as 61.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    Log::transcribe.info(
        "%{public}s: transcript stored (model %{public}s, request id %{public}s, speakers %{public}ld, words "
        "%{public}ld, %{public}lld s)",
        id, transcriptModel_, raw.requestID.value_or("-"), rendered.speakers, rendered.words,
        static_cast<long long>(seconds.count()));

    // Needs all three: the setting, an account and an id in the answer. It comes last so that the
    // remote copy is not deleted before the transcript is recorded locally.
    if (deleteRemote_ && elevenLabs_ && response.transcriptionID) {
        elevenLabs_->deleteTranscript(*response.transcriptionID, id, stop);
    }
    return manifest;
}

}  // namespace ruvel
