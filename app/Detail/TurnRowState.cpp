/*
 * Works out, from the values handed in alone, who speaks a turn, what its row shows and allows,
 * and where a click plays from. An open editor on whichever turn withdraws the Edit button and the
 * menu's "Edit" from each row.
 */
#include "Detail/TurnRowState.h"

namespace ruvel {

SpeakerTable speakerTable(const LocalRecordingDetail& detail) {
    SpeakerTable table;
    // try_emplace leaves an id already present alone, so of two speakers with one id the first
    // stays. The table points into detail.speakers and must not outlive it.
    for (const auto& speaker : detail.speakers) table.try_emplace(speaker.id, &speaker);
    return table;
}

const LocalRecordingDetail::Speaker* speakerOf(const SpeakerTable& table, const Transcript::Turn& turn) {
    if (!turn.speakerID) return nullptr;
    const auto found = table.find(*turn.speakerID);
    return found == table.end() ? nullptr : found->second;
}

TurnRowState turnRowState(const LocalRecordingDetail& detail, const Transcript::Turn& turn,
                          const LocalRecordingDetail::Speaker* speaker, const TurnRowInputs& inputs) {
    const bool edited = detail.isEdited(turn);
    std::optional<std::string> revert;
    // An edited turn without a stored unedited text gets no "Revert".
    if (const auto unedited = detail.uneditedTexts.find(turn.id); edited && unedited != detail.uneditedTexts.end())
        revert = unedited->second;
    // Filled by position, so the order must match the fields of TurnRowState; swapped bools would
    // still compile.
    return {
        Transcript::hms(turn.start),
        turn.label,
        speaker && speaker->name ? Tint::text : Tint::secondaryText,
        speaker != nullptr,
        edited,
        inputs.activeTurn == turn.id,
        inputs.editorTurn == turn.id,
        inputs.hovered && !inputs.editorTurn,
        !inputs.editorTurn,
        std::move(revert),
        !inputs.jobRunning,
    };
}

std::optional<double> playsFrom(const Transcript::Turn& turn, std::optional<std::int64_t> editorTurn, bool canPlay) {
    if (editorTurn == turn.id || !canPlay) return std::nullopt;
    return turn.start;
}

bool follows(bool playing, std::optional<std::int64_t> editorTurn, std::optional<std::int64_t> activeTurn) {
    return playing && !editorTurn && activeTurn;
}

}  // namespace ruvel
