#pragma once
// What a row of the transcript list shows and allows, from its turn, the
// detail, the open editor and the model's job: the header's texts and tints,
// the active fill, the Edit button and the context menu's items; the speaker
// table of a detail; where a click on a row plays from; and when the list
// follows the play head. Pure.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Detail/Tint.h"
#include "Status/LocalRecordingDetail.h"

namespace ruvel {

struct TurnRowState {
    std::string time;
    std::string label;
    Tint labelTint;
    // The label is a button that opens the naming popover.
    bool nameable;
    bool edited;
    // The sidebar fill and the playing icon.
    bool active;
    // The editor shows in place of the text.
    bool editing;
    // The Edit button, shown while hovered and no turn is open.
    bool editButton;
    // The menu's "Edit", enabled while no turn is open.
    bool editEnabled;
    // The menu's "Revert", with the unedited text; enabled while no job runs.
    std::optional<std::string> revert;
    bool revertEnabled;

    bool operator==(const TurnRowState&) const = default;
};

struct TurnRowInputs {
    std::optional<std::int64_t> activeTurn;
    std::optional<std::int64_t> editorTurn;
    bool jobRunning = false;
    bool hovered = false;
};

// Each speaker id's first speaker in the detail's order.
using SpeakerTable = std::map<std::string, const LocalRecordingDetail::Speaker*>;
SpeakerTable speakerTable(const LocalRecordingDetail& detail);

const LocalRecordingDetail::Speaker* speakerOf(const SpeakerTable& table, const Transcript::Turn& turn);

TurnRowState turnRowState(const LocalRecordingDetail& detail, const Transcript::Turn& turn,
                          const LocalRecordingDetail::Speaker* speaker, const TurnRowInputs& inputs);

// Where a click on the row plays from: none on the open turn or without audio.
std::optional<double> playsFrom(const Transcript::Turn& turn, std::optional<std::int64_t> editorTurn, bool canPlay);

// Whether a new active turn scrolls the list: only while playing, with no
// turn open, to a turn.
bool follows(bool playing, std::optional<std::int64_t> editorTurn, std::optional<std::int64_t> activeTurn);

}  // namespace ruvel
