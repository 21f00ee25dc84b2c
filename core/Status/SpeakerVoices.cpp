/*
 * Splits the labelling in two: `of` does the work that needs the raw transcript, and `labels`
 * joins the stored result with the current names and corrections, so a changed name needs no new
 * reading.
 */
#include "Status/SpeakerVoices.h"

#include <algorithm>

#include "Transcript/TranscriptRendering.h"

namespace ruvel {

SpeakerVoices SpeakerVoices::of(std::string_view raw, const TranscriptResponse& response) {
    return {Transcript::speakersByVoice(response), Transcript::Speakers(response), TranscriptRendering::sha256(raw),
            static_cast<std::int64_t>(Transcript::baseTurns(response).size())};
}

std::vector<std::string> SpeakerVoices::labels(const Transcript::Names& names,
                                               const std::optional<TranscriptEdits>& edits) const {
    static const Transcript::Names none;
    const Transcript::Names& localNames = edits && edits->applies(rawSHA256, baseTurns) ? edits->speakerNames : none;
    std::vector<std::string> labels;
    labels.reserve(order.size());
    for (const std::string& id : order) {
        std::string label = speakers.label(id, names, localNames);
        // Voices that end up with the same label collapse: Anna, Ben, Anna gives Anna, Ben.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
    }
    return labels;
}

}  // namespace ruvel
