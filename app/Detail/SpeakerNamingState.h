#pragma once
// What a speaker's chip and its naming popover show: the chip's label and
// tints, and the popover's title, notes, failure, sample button and whether
// it can save now. Pure.

#include <optional>
#include <string>

#include "Detail/Tint.h"
#include "Status/LocalRecordingDetail.h"

namespace ruvel {

struct SpeakerChipState {
    std::string text;
    // A named speaker in the text colour, an unnamed one in the secondary.
    Tint textTint;
    // The accent while the chip's popover is open.
    Tint borderTint;

    bool operator==(const SpeakerChipState&) const = default;
};

SpeakerChipState speakerChipState(const LocalRecordingDetail::Speaker& speaker, bool naming);

// The help of a control that names a speaker (a chip, a turn's speaker):
// "Name this speaker", under the speaker's whole label where the control
// shows it elided.
std::string nameHelp(const std::string& label, bool elided);

struct SpeakerNameState {
    std::string title;
    std::string scopeNote;
    // Why saving waits, or what saving now does, while a job runs.
    std::optional<std::string> note;
    // The last library naming's failure, in the danger tint.
    std::optional<std::string> error;
    // "Show speaker-1.ogg", only with a voice sample.
    std::optional<std::string> sampleButton;
    bool canSave;

    bool operator==(const SpeakerNameState&) const = default;
};

// `busy`: the busy text of saving, none while no job runs.
SpeakerNameState speakerNameState(const LocalRecordingDetail::Speaker& speaker, const std::optional<std::string>& busy,
                                  const std::optional<std::string>& error);

}  // namespace ruvel
