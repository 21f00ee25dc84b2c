#pragma once
// Checks, without writing or logging anything, whether each transcript.md in
// the archive is exactly what the rendering gives today from its raw
// transcript, side files and the given global speaker names. Only a failed
// archive scan fails (its ArchiveError); a recording whose files cannot be
// read or parsed is counted as unreadable, one with a file missing is passed over.

#include <cstdint>

#include "Archive/Archive.h"
#include "Transcript/Transcript.h"

namespace ruvel::TranscriptRenderCheck {

struct Counts {
    // Recordings with a transcript entry whose raw and Markdown files both exist.
    std::int64_t transcripts = 0;
    std::int64_t matched = 0;
    std::int64_t mismatched = 0;
    std::int64_t unreadable = 0;

    bool operator==(const Counts&) const = default;
};

Counts run(const Archive& archive, const Transcript::Names& speakerNames);

}  // namespace ruvel::TranscriptRenderCheck
