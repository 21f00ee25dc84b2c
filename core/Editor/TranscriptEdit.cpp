/*
 * Carries a speaker or turn edit from the stored raw transcript to the disk. editTranscript loads
 * the transcript, takes the corrections that fit it or an empty set, and lets the step change
 * them. The corrections are stored before rendering, because render is given the folder and not
 * the edits; in the other order transcript.md would miss the change.
 */
#include <unistd.h>

#include <cerrno>

#include "Base/FileSystemError.h"
#include "Editor/RecordingEditor.h"
#include "Files/Atomic.h"
#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {

namespace {

RecordingEditor::Stored load(const TranscriptFiles& files, const std::filesystem::path& folder,
                             const Transcript::Names& names) {
    RecordingEditor::Stored stored;
    try {
        stored.raw = readRawTranscript(files.raw);
        stored.response = parseTranscript(stored.raw);
    } catch (const Error&) {
        throw RecordingEditError::unreadable();
    }
    // Hashes the exact text that was parsed, which ties the corrections to this transcript.
    stored.sha256 = TranscriptRendering::sha256(stored.raw);
    stored.cleaned = CleanedTranscript::load(folder);
    stored.names = names;
    return stored;
}

// The corrections file as the edit leaves it: written whole, or removed when
// nothing is left in it.
void storeCorrections(const TranscriptEdits& edits, const std::filesystem::path& file) {
    try {
        if (!edits.isEmpty()) {
            // ENOENT counts as success, since no corrections and no file is the state wanted. The
            // error thrown below is caught here too and becomes cannotWrite.
            Atomic::write(edits.encoded(), file);
        } else if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throw FileSystemError("unlink", errno);
        }
    } catch (const std::exception&) {
        throw RecordingEditError::cannotWrite("the corrections");
    }
}

}  // namespace

void RecordingEditor::editTranscript(const LocalRecording& recording, Timestamp now, const ChangeStep& step) const {
    auto files = TranscriptFiles::of(recording);
    if (!files) throw RecordingEditError::noTranscript();
    const std::filesystem::path& folder = recording.dir;
    const Stored stored = load(*files, folder, speakerNames);
    const auto baseTurns = static_cast<std::int64_t>(Transcript::baseTurns(stored.response).size());

    // A stale corrections file is not carried over: the edit starts afresh.
    std::optional<TranscriptEdits> kept = TranscriptEdits::load(folder);
    if (kept && !kept->applies(stored.sha256, baseTurns)) kept.reset();
    TranscriptEdits edits =
        kept.value_or(TranscriptEdits{TranscriptEdits::currentVersion, stored.sha256, now, {}, {}, {}});
    const TranscriptEdits before = edits;

    step(edits, stored);
    // The time is left out of the comparison and set only afterwards, so an edit that changes
    // nothing writes neither file and keeps the old time.
    if (edits.speakerNames == before.speakerNames && edits.turns == before.turns && edits.spans == before.spans) return;
    edits.changedAt = now;

    storeCorrections(edits, folder / Manifest::transcriptEditsFile);
    const std::string markdown =
        TranscriptRendering::render(stored.raw, stored.response, folder, speakerNames).markdown;
    try {
        Atomic::write(markdown, files->markdown);
    } catch (const std::exception&) {
        throw RecordingEditError::cannotWrite("transcript.md");
    }
}

}  // namespace ruvel
