/*
 * Chooses the sentences of a recording's page from the running job, the scope of a speaker name
 * and the state of the summary or sound. The busy text is put together from runningJob, an
 * optional progress headline and a closing; speakerNaming then takes such a text as input to
 * decide whether a name can be saved.
 */
#include "Status/DetailText.h"

#include "Base/Text.h"
#include "Record/RecordingText.h"
#include "Status/ProgressText.h"

namespace ruvel::DetailText {

namespace {

// Each closing begins with the full stop that runningJob leaves out, so that the progress can be
// put in brackets before it.
std::string_view closing(Action action) {
    switch (action) {
    case Action::save: return ". You can save when it ends; your text is kept.";
    case Action::regenerate: return ". You can ask for the summary when it ends.";
    case Action::remove: break;
    }
    return ". You can delete when it ends.";
}

}  // namespace

std::string busy(JobKind kind, const std::optional<JobProgress>& progress, Action action) {
    std::string text(runningJob(kind));
    // Progress of another kind of job is ignored, so a headline left from one job never describes
    // the next.
    if (progress && progress->kind == kind && progress->step) {
        text += " (" + lowercasingFirstCharacter(ProgressText::of(*progress).headline) + ")";
    }
    // For a sync without progress and the remove action, the result is "A sync is running. You can
    // delete when it ends."
    text += closing(action);
    return text;
}

std::string_view runningJob(JobKind kind) {
    switch (kind) {
    case JobKind::sync: return "A sync is running";
    case JobKind::fullCheck: return "A full check is running";
    case JobKind::transcription: return "A transcription pass is running";
    case JobKind::retryFailed: return "A retry is running";
    case JobKind::retranscribe: return "Recordings are being transcribed again";
    case JobKind::renderTranscripts: return "The transcripts are being updated";
    case JobKind::unqueue: return "The queue is being updated";
    case JobKind::editRecording: return "A change is being saved";
    case JobKind::deleteRecordings: return "Recordings are being moved to the Trash";
    case JobKind::regenerateSummary: return "A summary is being written";
    case JobKind::beginRecording: return "A recording is being started";
    case JobKind::finishRecording: return RecordingText::beingSaved;
    case JobKind::login: return "The login is waiting for approval";
    case JobKind::logout: return "The logout is running";
    case JobKind::saveModelKey: return "An API key is being checked";
    case JobKind::removeModelKey: return "An API key is being removed";
    }
    // Reached only by a value outside the cases above; a new kind needs its own case or it gets
    // this general sentence.
    return "A job is running";
}

std::string_view scope(LocalRecordingDetail::Scope scope) {
    switch (scope) {
    case LocalRecordingDetail::Scope::library: return "Used in every recording.";
    case LocalRecordingDetail::Scope::recording: break;
    }
    return "Used in this recording only. To have this voice recognised in other recordings, add its sample to the "
           "ElevenLabs speaker library.";
}

SpeakerNaming speakerNaming(LocalRecordingDetail::Scope scope, const std::optional<std::string>& busy) {
    if (!busy) return {true, std::nullopt};
    // A library name can be saved during a job, so the note replaces the busy text, which would
    // tell the user to wait.
    if (scope == LocalRecordingDetail::Scope::library) return {true, std::string(libraryNameWhileBusy)};
    // Saving is blocked here, and the busy text passed in becomes the note that says why.
    return {false, busy};
}

std::string_view renameHint(bool renameFolders) {
    return renameFolders ? "The folder gets the same name. Leave it empty to use the generated name again."
                         : "Leave it empty to use the generated name again.";
}

Confirmation regenerateConfirmation(std::optional<ModelProvider> provider, bool hasSummary) {
    // Without a provider the general phrase takes the place of the name, so both messages below
    // still read as whole sentences.
    const std::string name = provider ? std::string(displayName(*provider)) : "the summary model's provider";
    if (hasSummary) {
        return {"Regenerate the summary?", "Sends the transcript to " + name +
                                               " again and replaces the summary. The name is replaced too, unless "
                                               "you renamed the recording."};
    }
    return {"Write a summary?", "Sends the transcript to " + name +
                                    " and writes the summary. The name is set too, unless you renamed the recording."};
}

// A lost sound output takes precedence, so the file is blamed only while the output is there.
std::string_view unplayable(bool soundGone) {
    return soundGone ? soundOutputGone : audioUnplayable;
}

}  // namespace ruvel::DetailText
