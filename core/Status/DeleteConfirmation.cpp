/*
 * Words the question and the explanation for moving recordings to the Trash, with the title taking
 * its number and noun from recordingCount.
 */
#include "Status/DeleteConfirmation.h"

#include "Status/RecordingCount.h"

namespace ruvel::DeleteConfirmation {

std::string title(std::int64_t count) { return "Move " + recordingCount(count) + " to the Trash?"; }

std::string_view message(std::int64_t count) {
    // Exactly 1 takes the singular; 0 and 2 both fall through to the plural.
    if (count == 1) {
        return "Its folder, with the audio, the transcript and the summary, moves to the Trash; putting it back from "
               "the Trash undoes this. Nothing changes in Plaud, and while the recording is still in Plaud it is not "
               "downloaded again.";
    }
    return "Their folders, with the audio, the transcripts and the summaries, move to the Trash; putting them back "
           "from the Trash undoes this. Nothing changes in Plaud, and while the recordings are still in Plaud they are "
           "not downloaded again.";
}

}  // namespace ruvel::DeleteConfirmation
