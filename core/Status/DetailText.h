#pragma once
// The sentences of a recording's page: why an action waits while a job runs,
// what a speaker name applies to, the hint under the title field, the
// confirmation before a summary is written and the notices of the player
// and the summary view. Pure functions and constants; nothing fails.

#include <optional>
#include <string>
#include <string_view>

#include "Base/JobKind.h"
#include "Base/JobProgress.h"
#include "Models/ModelProvider.h"
#include "Status/LocalRecordingDetail.h"

namespace ruvel::DetailText {

// What the user wants to do while a job runs; chooses the busy text's close.
enum class Action { save, regenerate, remove };

// Why `action` waits: the running job, the headline of its progress when
// `progress` is that job's and has a step, and when the action can be done.
std::string busy(JobKind kind, const std::optional<JobProgress>& progress, Action action);
// The sentence naming the running job, without a full stop.
std::string_view runningJob(JobKind kind);
// The note under the speaker-name field.
std::string_view scope(LocalRecordingDetail::Scope scope);

inline constexpr std::string_view libraryNameWhileBusy =
    "Another job is running: the name is saved now, and the transcripts follow at the next sync.";

struct SpeakerNaming {
    bool canSave = true;
    std::optional<std::string> note;

    bool operator==(const SpeakerNaming&) const = default;
};
// `busy`: the busy text for saving, none when no job runs. A global name is
// saved at once; a name of this recording waits for the job.
SpeakerNaming speakerNaming(LocalRecordingDetail::Scope scope, const std::optional<std::string>& busy);

std::string_view renameHint(bool renameFolders);

struct Confirmation {
    std::string title;
    std::string message;

    bool operator==(const Confirmation&) const = default;
};
// Before a summary is written: `provider` is that of the chosen summary model.
Confirmation regenerateConfirmation(std::optional<ModelProvider> provider, bool hasSummary);

inline constexpr std::string_view audioMissing = "The audio file is missing; the next sync downloads it again";
inline constexpr std::string_view audioUnplayable = "The audio file cannot be played";
// The sound server went away while the program ran: the media library keeps
// the one it first connected to, so nothing plays until the program starts
// again, also once a new server runs.
inline constexpr std::string_view soundOutputGone =
    "The sound output is gone: the sound server stopped. Quit Ruvel and open it again to play recordings.";
// The line of a player whose item cannot be played: the file's fault, or the
// sound output's.
std::string_view unplayable(bool soundGone);
inline constexpr std::string_view summaryOlderThanEdits =
    "The summary was written before your changes to the transcript.";
inline constexpr std::string_view noSummary = "No summary yet";

}  // namespace ruvel::DetailText
