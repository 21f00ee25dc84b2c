/*
 * Chooses between a row's speaker names and its speaker count; an empty name list decides, not a
 * missing analysis.
 */
#include "Status/RecordingRow.h"

namespace ruvel {

std::string RecordingRow::speakersText() const {
    if (speakerNames.empty()) return std::to_string(speakers);
    std::string text = speakerNames.front();
    for (std::size_t i = 1; i < speakerNames.size(); ++i) text += ", " + speakerNames[i];
    return text;
}

}  // namespace ruvel
