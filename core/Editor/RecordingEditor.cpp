/*
 * Routes one change to a title or a transcript edit. apply scans the archive, finds the recording
 * by id and picks the branch by the alternative the change holds. Speaker and turn changes go to
 * editTranscript as callbacks: it loads the stored transcript, runs the callback on the
 * corrections and writes the outcome, so nameSpeaker and correctTurn alter corrections in memory
 * and touch no file. A title goes through setTitle, which changes a copy of the manifest and
 * orders the folder rename around the manifest write.
 */
#include "Editor/RecordingEditor.h"

#include "Archive/ManifestEntries.h"
#include "Base/Text.h"
#include "Config/Settings.h"
#include "Refine/RefineExecutor.h"
#include "Refine/RefinePass.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel {

namespace {

ArchiveScan scanned(const Archive& archive) {
    try {
        return archive.scan();
    } catch (const std::exception&) {
        throw RecordingEditError::unreadable();
    }
}

void nameSpeaker(TranscriptEdits& edits, const RecordingEditor::Stored& stored, const std::string& speakerID,
                 const std::string& name) {
    // The ID must also occur in this response, so no name is stored for a speaker the transcript
    // does not have.
    if (!Transcript::isUnidentified(speakerID) || Transcript::Speakers(stored.response).numbers.count(speakerID) == 0) {
        throw RecordingEditError::unknownSpeaker();
    }
    // The cleaning runs on a map of one entry. A name it drops leaves that map empty, and this is
    // how a name is taken back: the stored correction is erased.
    auto cleaned = TranscriptionSettings::cleanSpeakerNames({{speakerID, name}});
    if (auto found = cleaned.find(speakerID); found != cleaned.end()) {
        edits.speakerNames[speakerID] = found->second;
    } else {
        edits.speakerNames.erase(speakerID);
    }
}

std::optional<std::string> turnTextOf(const std::vector<Transcript::Turn>& turns, Transcript::BaseTurnRange range) {
    for (const auto& turn : turns) {
        if (turn.baseTurns == range) return turn.text;
    }
    return std::nullopt;
}

void correctTurn(TranscriptEdits& edits, const RecordingEditor::Stored& stored, Transcript::BaseTurnRange range,
                 const std::string& text) {
    // Checked against the turns as currently corrected and before anything changes, so an unknown
    // range leaves the corrections as they were.
    if (!turnTextOf(stored.turns(edits), range)) throw RecordingEditError::unknownTurn();
    TranscriptEdits without = edits.without(range);
    // What the turn shows without its correction: cleaned or raw text.
    std::string baseline = turnTextOf(stored.turns(without), range).value_or("");
    std::string trimmed = trimmingWhitespace(text);
    // The old correction goes first, so typing the baseline text removes it instead of storing a
    // copy. With baseline "Hello" and correction "Hallo", the text " Hello " trims to "Hello" and
    // no correction remains.
    edits = std::move(without);
    if (trimmed != baseline) edits.correct(range, std::move(trimmed));
}

}  // namespace

std::vector<Transcript::Turn> RecordingEditor::Stored::turns(const TranscriptEdits& edits) const {
    return TranscriptRendering::turns(response, sha256, cleaned, edits, names);
}

LocalRecording RecordingEditor::apply(const RecordingChange& change, std::string_view id, Timestamp now) const {
    ArchiveScan scan = scanned(archive);
    auto found = scan.recordings.find(std::string(id));
    if (found == scan.recordings.end()) throw RecordingEditError::notFound();
    // Refers into the local scan, so it is valid only within this call; the returns below copy it.
    const LocalRecording& recording = found->second;

    if (const auto* title = std::get_if<RecordingChange::Title>(&change.value)) {
        return setTitle(title->text, recording, now);
    }
    if (const auto* speaker = std::get_if<RecordingChange::SpeakerName>(&change.value)) {
        editTranscript(recording, now, [&](TranscriptEdits& edits, const Stored& stored) {
            nameSpeaker(edits, stored, speaker->speakerID, speaker->name);
        });
        return recording;
    }
    const auto& turn = std::get<RecordingChange::TurnText>(change.value);
    if (!RecordingChange::canSave(turn.text)) throw RecordingEditError::blankText();
    editTranscript(recording, now, [&](TranscriptEdits& edits, const Stored& stored) {
        correctTurn(edits, stored, turn.turn, turn.text);
    });
    return recording;
}

LocalRecording RecordingEditor::setTitle(std::string_view text, const LocalRecording& recording, Timestamp now) const {
    const Manifest& manifest = recording.manifest;
    const auto written = manifest.writtenFolderSuffix();
    Manifest changed = manifest;
    if (!changed.setTitle(text, now)) throw RecordingEditError::invalidTitle();

    // Compares the titles alone, with no title as nullopt, so the new time passed to setTitle does
    // not count as a change.
    const auto titleText = [](const Manifest& m) {
        return m.title ? std::optional<CanonicalText>(m.title->text) : std::nullopt;
    };
    if (titleText(changed) == titleText(manifest)) {
        // Nothing to store, but a folder name out of step is put right.
        if (renameFolders && RefinePass::needsRename(recording)) return RefineExecutor::nameFolder(archive, recording);
        return recording;
    }

    LocalRecording edited = recording;
    if (renameFolders && !changed.title && !changed.summary) {
        // Nothing will name the folder afterwards: take the title off it first.
        try {
            // The new path must land in edited.dir, because the manifest is written there next.
            edited.dir = archive.nameFolder(recording.dir, "", written);
        } catch (const std::exception&) {
            throw RecordingEditError::cannotWrite("the folder name");
        }
    }
    try {
        Archive::writeManifest(changed, edited.dir);
    } catch (const std::exception&) {
        throw RecordingEditError::cannotWrite("the manifest");
    }
    // Must precede nameFolder, which is handed the recording and needs the new title in it.
    edited.manifest = std::move(changed);
    if (renameFolders) edited = RefineExecutor::nameFolder(archive, edited);
    return edited;
}

}  // namespace ruvel
