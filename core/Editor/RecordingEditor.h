#pragma once
// Applies one edit of the user to an archived recording, reading the archive
// afresh: a title goes into the manifest (and, with folder renaming on, the
// folder's name); a speaker name or turn text goes into the corrections file
// `.transcript.edits.json`, after which transcript.md is rendered again. The
// manifest is never written by a transcript edit. Every failure is a
// RecordingEditError; failures before the first write change nothing, and
// writes already done are not rolled back (each file is replaced whole).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Archive/Archive.h"
#include "Editor/RecordingChange.h"
#include "Scribe/TranscriptResponse.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/Transcript.h"
#include "Transcript/TranscriptEdits.h"

namespace ruvel {

struct RecordingEditor {
    // A recording's transcript as loaded for a speaker or turn edit.
    struct Stored {
        std::string raw;
        TranscriptResponse response;
        std::string sha256;  // of `raw`, lower-case hexadecimal
        std::optional<CleanedTranscript> cleaned;
        Transcript::Names names;

        // The display turns with these corrections, each side file used
        // only where it fits the raw transcript.
        std::vector<Transcript::Turn> turns(const TranscriptEdits& edits) const;
    };
    // Changes the corrections in place, or fails with a RecordingEditError.
    using ChangeStep = std::function<void(TranscriptEdits&, const Stored&)>;

    Archive archive;
    // The global speaker names, used when rendering.
    Transcript::Names speakerNames;
    // Whether recording folders are named after their titles.
    bool renameFolders = true;

    // The recording after the edit: for a title with its new manifest and
    // folder, else as the scan found it.
    LocalRecording apply(const RecordingChange& change, std::string_view id, Timestamp now) const;

    LocalRecording setTitle(std::string_view text, const LocalRecording& recording, Timestamp now) const;
    void editTranscript(const LocalRecording& recording, Timestamp now, const ChangeStep& step) const;
};

}  // namespace ruvel
