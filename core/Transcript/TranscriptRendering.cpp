#include "Transcript/TranscriptRendering.h"

#include "Archive/Sha256File.h"

namespace ruvel::TranscriptRendering {

namespace {

// What the model gets from the side files that fit this raw transcript.
struct Fitting {
    const std::vector<std::string>* cleaned = nullptr;
    Transcript::Names localNames;
    Transcript::Corrections corrections;
};

Fitting current(const TranscriptResponse& response, std::string_view rawSHA256,
                const std::optional<CleanedTranscript>& cleaned, const std::optional<TranscriptEdits>& edits) {
    const auto baseTurns = static_cast<std::int64_t>(Transcript::baseTurns(response).size());
    Fitting fitting;
    if (cleaned && cleaned->applies(rawSHA256, baseTurns)) fitting.cleaned = &cleaned->turns;
    // A stale corrections file loses its speaker names too.
    if (edits && edits->applies(rawSHA256, baseTurns)) {
        fitting.localNames = edits->speakerNames;
        fitting.corrections = edits->corrections();
    }
    return fitting;
}

}  // namespace

std::string sha256(std::string_view bytes) { return sha256Hex(bytes); }

std::vector<Transcript::Turn> turns(const TranscriptResponse& response, std::string_view rawSHA256,
                                    const std::optional<CleanedTranscript>& cleaned,
                                    const std::optional<TranscriptEdits>& edits, const Transcript::Names& names) {
    Fitting fitting = current(response, rawSHA256, cleaned, edits);
    return Transcript::turns(response, names, fitting.localNames, fitting.cleaned, fitting.corrections);
}

Transcript::Rendered render(const TranscriptResponse& response, std::string_view rawSHA256,
                            const std::optional<CleanedTranscript>& cleaned,
                            const std::optional<TranscriptEdits>& edits, const Transcript::Names& names) {
    Fitting fitting = current(response, rawSHA256, cleaned, edits);
    return Transcript::render(response, names, fitting.localNames, fitting.cleaned, fitting.corrections);
}

Transcript::Rendered render(std::string_view raw, const TranscriptResponse& response, const std::filesystem::path& dir,
                            const Transcript::Names& names) {
    return render(response, sha256(raw), CleanedTranscript::load(dir), TranscriptEdits::load(dir), names);
}

}  // namespace ruvel::TranscriptRendering
