/*
 * Sums up how a run of transcribing again ended for the given recordings. Each id is looked up in
 * the rows and counted as failed, gone or queued; each count above zero then adds a sentence, in
 * that order.
 */
#include "Status/RetranscribeNote.h"

#include <cstdint>
#include <unordered_map>

#include "Status/RecordingCount.h"

namespace ruvel::RetranscribeNote {

std::optional<std::string> note(const std::vector<std::string>& ids, const std::vector<RecordingRow>& rows) {
    std::unordered_map<std::string_view, RecordingRow::State> states;
    // The keys point into the rows' ids, and the first of two rows with one id counts.
    for (const RecordingRow& row : rows) states.emplace(row.id, row.state);
    std::int64_t failed = 0;
    std::int64_t gone = 0;
    std::int64_t queued = 0;
    for (const std::string& id : ids) {
        const auto found = states.find(id);
        // An id without a row is no longer listed in the table.
        if (found == states.end()) {
            ++gone;
        } else if (found->second == RecordingRow::State::failed) {
            ++failed;
        } else if (found->second == RecordingRow::State::queued) {
            ++queued;
        }
    }
    std::string text;
    // Each sentence in the singular and the plural: its verbs agree with the count.
    const auto add = [&text](std::int64_t count, std::string_view one, std::string_view more) {
        if (count == 0) return;
        if (!text.empty()) text += ' ';
        text += recordingCount(count);
        text += count == 1 ? one : more;
    };
    // "Could" is the same in the singular and the plural, so one text serves both.
    const std::string_view failedSentence = " could not be transcribed (failed); Retry in the menu tries again.";
    add(failed, failedSentence, failedSentence);
    add(gone, " no longer has a transcript or audio.", " no longer have a transcript or audio.");
    add(queued, " stays queued and is transcribed by the next sync; “Remove from queue” takes it out.",
        " stay queued and are transcribed by the next sync; “Remove from queue” takes them out.");
    // Nothing to report: no ids were given, or each has a row that is neither failed nor queued.
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace ruvel::RetranscribeNote
