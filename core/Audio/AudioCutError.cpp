/*
 * Builds the message that the constructor passes to its base class; the text matters only for
 * unsupported input.
 */
#include "Audio/AudioCutError.h"

namespace ruvel {

std::string AudioCutError::describe(Kind kind, const std::string& text) {
    switch (kind) {
    case Kind::unsupported: return "cannot cut the audio: " + text;
    case Kind::empty: return "cannot cut the audio: the ranges cover nothing";
    }
    return "cannot cut the audio: " + text;
}

}  // namespace ruvel
