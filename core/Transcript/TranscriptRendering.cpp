/*
 * Joins a raw transcript with its side files and hands the result to the Transcript functions.
 * Both turns() and render() go through current() and fitting(), so display turns and Markdown
 * follow the same choice of side files. The folder overload only hashes and loads before calling
 * the other render().
 */
#include "Transcript/TranscriptRendering.h"

#include "Archive/Sha256File.h"

namespace ruvel::TranscriptRendering {

namespace {

Fitting current(const TranscriptResponse& response, std::string_view rawSHA256,
                const std::optional<CleanedTranscript>& cleaned, const std::optional<TranscriptEdits>& edits) {
    // The count comes from the response itself, since side files address base turns by index and
    // fit only that exact number.
    return fitting(static_cast<std::int64_t>(Transcript::baseTurns(response).size()), rawSHA256, cleaned, edits);
}

}  // namespace

std::string sha256(std::string_view bytes) { return sha256Hex(bytes); }

Fitting fitting(std::int64_t baseTurns, std::string_view rawSHA256, const std::optional<CleanedTranscript>& cleaned,
                const std::optional<TranscriptEdits>& edits) {
    Fitting fit;
    // Only a pointer is kept, so `cleaned` must outlive the Fitting. Left null, the rendering
    // falls back to the raw words.
    if (cleaned && cleaned->applies(rawSHA256, baseTurns)) fit.cleaned = &cleaned->turns;
    // Names and corrected texts are taken together or not at all, whatever became of the cleaned
    // texts.
    if (edits && edits->applies(rawSHA256, baseTurns)) {
        fit.localNames = edits->speakerNames;
        fit.corrections = edits->corrections();
    }
    return fit;
}

std::vector<Transcript::Turn> turns(const TranscriptResponse& response, std::string_view rawSHA256,
                                    const std::optional<CleanedTranscript>& cleaned,
                                    const std::optional<TranscriptEdits>& edits, const Transcript::Names& names) {
    const Fitting fit = current(response, rawSHA256, cleaned, edits);
    return Transcript::turns(response, names, fit.localNames, fit.cleaned, fit.corrections);
}

Transcript::Rendered render(const TranscriptResponse& response, std::string_view rawSHA256,
                            const std::optional<CleanedTranscript>& cleaned,
                            const std::optional<TranscriptEdits>& edits, const Transcript::Names& names) {
    const Fitting fit = current(response, rawSHA256, cleaned, edits);
    return Transcript::render(response, names, fit.localNames, fit.cleaned, fit.corrections);
}

Transcript::Rendered render(std::string_view raw, const TranscriptResponse& response, const std::filesystem::path& dir,
                            const Transcript::Names& names) {
    // The loaded side files are temporaries that live until this whole call returns, which keeps
    // the pointer to the cleaned texts valid during rendering.
    return render(response, sha256(raw), CleanedTranscript::load(dir), TranscriptEdits::load(dir), names);
}

}  // namespace ruvel::TranscriptRendering
