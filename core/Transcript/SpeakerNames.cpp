/*
 * Renders stored transcripts again when the fingerprint of names and archive path differs from the
 * remembered one. Control runs from apply, which loads and saves the state, through
 * applyIfChanged, which compares and decides whether the new fingerprint may be kept, to rerender,
 * which does the file work and counts the results.
 */
#include "Transcript/SpeakerNames.h"

#include "Archive/Archive.h"
#include "Archive/Sha256File.h"
#include "Base/Log.h"
#include "Files/Atomic.h"
#include "State/StateStore.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel::SpeakerNames {

namespace {

// "." and ".." resolved, no trailing separator but for the root itself.
std::string standardised(const std::filesystem::path& folder) {
    // Works on the text of the path alone, so links are not resolved: "/data/x/../archive/"
    // becomes "/data/archive", and "/" stays as it is.
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> fingerprint(const Transcript::Names& names, const std::filesystem::path& archive) {
    // Absence takes part in the comparison too: removing the last name differs from a stored
    // fingerprint and so triggers a pass that takes the names out again.
    if (names.empty()) return std::nullopt;
    std::string text = standardised(archive);
    text += '\0';
    text += '\n';
    // The map's order is the byte order of the keys.
    for (const auto& [key, name] : names) {
        text += key;
        // The separator keeps pairs apart: key "ab" with name "c" must not hash like key "a" with
        // name "bc".
        text += '\0';
        text += name;
        text += '\n';
    }
    return sha256Hex(text);
}

Counts rerender(const std::vector<LocalRecording>& recordings, const Transcript::Names& names, std::stop_token stop) {
    Counts counts;
    for (const LocalRecording& recording : recordings) {
        if (stop.stop_requested()) {
            counts.cancelled = true;
            break;
        }
        auto files = TranscriptFiles::of(recording);
        if (!files || !files->exist()) continue;
        ++counts.transcripts;
        auto stored = StoredTranscript::read(*files);
        if (!stored) {
            ++counts.unreadable;
            continue;
        }
        std::string markdown =
            TranscriptRendering::render(stored->raw, stored->response, recording.dir, names).markdown;
        // Leaving equal files alone makes a repeated pass cheap in writes: after an interruption
        // only the transcripts not yet replaced are written.
        if (markdown == stored->markdown) continue;
        try {
            Atomic::write(markdown, files->markdown);
            ++counts.rewritten;
        } catch (const std::exception&) {
            ++counts.failed;
            Log::transcribe.error("%{public}s: cannot write transcript.md", recording.manifest.id);
        }
    }
    return counts;
}

std::optional<Counts> applyIfChanged(const std::vector<LocalRecording>& recordings, const Transcript::Names& names,
                                     const std::filesystem::path& archive, TranscriptionState& state,
                                     std::stop_token stop) {
    auto current = fingerprint(names, archive);
    if (current == state.speakerNamesSHA256) return std::nullopt;
    Counts counts = rerender(recordings, names, std::move(stop));
    Log::transcribe.info(
        "speaker names changed: %{public}ld of %{public}ld transcripts rendered again, %{public}ld unreadable, "
        "%{public}ld not written%{public}s",
        counts.rewritten, counts.transcripts, counts.unreadable, counts.failed, counts.cancelled ? "; cancelled" : "");
    // One unreadable or unwritten transcript holds the old fingerprint back, so the next call goes
    // through all of them again.
    if (!counts.cancelled && counts.failed == 0 && counts.unreadable == 0) state.speakerNamesSHA256 = current;
    return counts;
}

std::optional<Counts> apply(const Config& config, const TimeZone& timeZone, std::stop_token stop) {
    const StateStore store(config.paths.state());
    TranscriptionState state = store.load().transcription;
    const auto& names = config.settings.transcription.speakerNames;
    // The same test as in applyIfChanged, made early to spare the archive scan.
    if (fingerprint(names, config.paths.archive) == state.speakerNamesSHA256) return std::nullopt;

    ArchiveScan scan = Archive(config.paths.archive, timeZone).scan();
    std::vector<LocalRecording> recordings;
    recordings.reserve(scan.recordings.size());
    for (auto& entry : scan.recordings) recordings.push_back(std::move(entry.second));

    // This changes only the local `state`. After an incomplete pass it still holds the old
    // fingerprint, and the update below writes that old value.
    auto counts = applyIfChanged(recordings, names, config.paths.archive, state, std::move(stop));
    // Read afresh so that whatever else changed in the file meanwhile is kept.
    store.update([&](AppState& onDisk) { onDisk.transcription.speakerNamesSHA256 = state.speakerNamesSHA256; });
    return counts;
}

}  // namespace ruvel::SpeakerNames
