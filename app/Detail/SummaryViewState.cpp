/*
 * Derives all that the summary tab shows from whether a summary exists and what the model allows,
 * and decides which links may open.
 */
#include "Detail/SummaryViewState.h"

#include <algorithm>

namespace ruvel {

SummaryViewState summaryViewState(const LocalRecordingDetail& detail, bool canAsk,
                                  const std::optional<std::string>& unavailable, const std::optional<std::string>& busy,
                                  std::optional<ModelProvider> provider) {
    const bool has = detail.summary.has_value();
    // The values follow the order of the struct's fields. A reason why no summary can be had
    // outranks the busy text.
    return {
        detail.transcriptChangedSinceSummary && has,
        !has,
        detail.summaryMarkdown.has_value(),
        has ? "Regenerate summary\u2026" : "Write summary\u2026",
        canAsk,
        unavailable ? unavailable : busy,
        has,
        DetailText::regenerateConfirmation(provider, has),
        has ? "Regenerate" : "Write summary",
    };
}

bool opensLink(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    // The cast to unsigned char matters: tolower is undefined for negative values.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return (scheme == "http" || scheme == "https") && url.substr(colon + 1).starts_with("//");
}

}  // namespace ruvel
