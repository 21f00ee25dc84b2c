/*
 * Takes the first form that applies, so `available` counts only with neither a text nor a start
 * under way.
 */
#include "Record/RecordingControls.h"

namespace ruvel {

RecordingControls RecordingControls::of(const std::optional<RecordingText>& text, bool isStarting, bool available) {
    if (text) return {Bar{*text}};
    if (isStarting) return {Starting{std::string(startingText)}};
    return {Start{available}};
}

}  // namespace ruvel
