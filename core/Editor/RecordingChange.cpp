/*
 * Supplies the texts for an edit and its errors, and the test that a turn's new text is not blank.
 * The error's constructor stores kind and target before it calls `describe`, which reads both.
 */
#include "Editor/RecordingChange.h"

#include "Base/Text.h"

namespace ruvel {

std::string_view RecordingChange::kind() const {
    struct Kind {
        std::string_view operator()(const Title&) const { return "title"; }
        std::string_view operator()(const SpeakerName&) const { return "speaker name"; }
        std::string_view operator()(const TurnText&) const { return "turn text"; }
    };
    // The visitor has one overload per alternative and no catch-all, so a new kind of change does
    // not compile until it is named here.
    return std::visit(Kind{}, value);
}

bool RecordingChange::canSave(std::string_view turnText) { return !trimmingWhitespace(turnText).empty(); }

std::string RecordingEditError::describe() const {
    switch (kind_) {
    case Kind::cannotWrite: return "cannot write " + target_;
    case Kind::notFound: return "the recording is not in the archive";
    case Kind::noTranscript: return "the recording has no transcript";
    case Kind::unreadable: return "the stored transcript cannot be read";
    case Kind::invalidTitle: return "the title is too long";
    case Kind::unknownSpeaker: return "not an unidentified speaker of this transcript";
    case Kind::unknownTurn: return "not a turn of this transcript";
    case Kind::blankText: return "the text of a turn is blank";
    }
    return {};
}

}  // namespace ruvel
