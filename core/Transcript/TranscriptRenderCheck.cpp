/*
 * Renders each stored transcript again and compares the result byte for byte with the Markdown on
 * disk; every transcript counted ends as matched, mismatched or unreadable.
 */
#include "Transcript/TranscriptRenderCheck.h"

#include "Transcript/StoredTranscript.h"
#include "Transcript/TranscriptRendering.h"

namespace ruvel::TranscriptRenderCheck {

Counts run(const Archive& archive, const Transcript::Names& speakerNames) {
    Counts counts;
    for (const auto& [id, recording] : archive.scan().recordings) {
        auto files = TranscriptFiles::of(recording);
        if (!files || !files->exist()) continue;
        ++counts.transcripts;
        auto stored = StoredTranscript::read(*files);
        if (!stored) {
            ++counts.unreadable;
            continue;
        }
        // The raw bytes go along with the response because their hash decides which side files
        // take part.
        auto rendered = TranscriptRendering::render(stored->raw, stored->response, recording.dir, speakerNames);
        ++(rendered.markdown == stored->markdown ? counts.matched : counts.mismatched);
    }
    return counts;
}

}  // namespace ruvel::TranscriptRenderCheck
