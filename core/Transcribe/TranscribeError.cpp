/*
 * Words the refusals as one line of text; the constructor calls describe() before it moves the ids
 * into the object.
 */
#include "Transcribe/TranscribeError.h"

namespace ruvel {

std::string joinedIDs(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        if (!text.empty()) text += ", ";
        text += id;
    }
    return text;
}

std::string TranscribeError::describe(Kind kind, const std::vector<std::string>& ids) {
    switch (kind) {
    case Kind::unknownIDs: return "no recording with ID " + joinedIDs(ids) + " in the archive";
    case Kind::withoutAudio: return "no audio on disk for recording " + joinedIDs(ids);
    case Kind::noRecordingChosen: return "no recording chosen to transcribe again";
    }
    // Reached only by a value outside the enumeration, as the switch returns for each kind.
    return "no recording chosen to transcribe again";
}

}  // namespace ruvel
