#pragma once
// The one way to a recording's transcript.md and display turns: the raw
// transcript, each side file that still fits it (judged on its own by hash,
// version and base-turn range) and the global speaker names. A side file
// that is missing, unreadable, undecodable or made for another raw
// transcript is left out silently. Nothing here writes a file or fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Scribe/TranscriptResponse.h"
#include "Transcript/CleanedTranscript.h"
#include "Transcript/Transcript.h"
#include "Transcript/TranscriptEdits.h"

namespace ruvel::TranscriptRendering {

// Lower-case hexadecimal SHA-256 of the raw transcript's bytes: what the
// side files carry as "raw_sha256".
std::string sha256(std::string_view bytes);

// What a rendering takes from the side files that fit a raw transcript of
// `baseTurns` base turns: the cleaned texts (null when none fits), and from
// fitting corrections their speaker names and corrected texts. A stale
// corrections file gives neither.
struct Fitting {
    const std::vector<std::string>* cleaned = nullptr;  // points into the cleaned transcript given
    Transcript::Names localNames;
    Transcript::Corrections corrections;
};
Fitting fitting(std::int64_t baseTurns, std::string_view rawSHA256, const std::optional<CleanedTranscript>& cleaned,
                const std::optional<TranscriptEdits>& edits);

std::vector<Transcript::Turn> turns(const TranscriptResponse& response, std::string_view rawSHA256,
                                    const std::optional<CleanedTranscript>& cleaned,
                                    const std::optional<TranscriptEdits>& edits, const Transcript::Names& names);
Transcript::Rendered render(const TranscriptResponse& response, std::string_view rawSHA256,
                            const std::optional<CleanedTranscript>& cleaned,
                            const std::optional<TranscriptEdits>& edits, const Transcript::Names& names);

// Renders a recording folder: `raw` must be the exact bytes of its
// `.transcript.json` and `response` decoded from them; the side files are
// read from `dir`.
Transcript::Rendered render(std::string_view raw, const TranscriptResponse& response, const std::filesystem::path& dir,
                            const Transcript::Names& names);

}  // namespace ruvel::TranscriptRendering
