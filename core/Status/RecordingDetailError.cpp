/*
 * Holds the message for each kind, which the constructor hands to the error's base.
 */
#include "Status/RecordingDetailError.h"

namespace ruvel {

const char* RecordingDetailError::describe(Kind kind) {
    switch (kind) {
    case Kind::notFound: return "The recording is no longer in the archive";
    case Kind::noTranscript: return "The recording has no transcript";
    case Kind::unreadable: return "The transcript cannot be read";
    }
    // Reached only by a value outside the enumerators.
    return "The transcript cannot be read";
}

}  // namespace ruvel
