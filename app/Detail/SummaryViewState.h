#pragma once
// What the summary tab shows of a recording and the model: the warning strip
// or the plain row, the buttons, the line saying why no summary can be asked
// for, and the confirmation's texts. Pure.

#include <optional>
#include <string>

#include "Status/DetailText.h"
#include "Status/LocalRecordingDetail.h"

namespace ruvel {

struct SummaryViewState {
    // The buttons sit in a strip saying the summary is older than the edits.
    bool warning;
    // "No summary yet", in the plain row of a recording without one.
    bool noSummary;
    // "Copy", with the Markdown to copy.
    bool copy;
    std::string regenerateLabel;
    bool canRegenerate;
    std::optional<std::string> reason;
    bool showsText;
    DetailText::Confirmation confirmation;
    std::string confirmButton;

    bool operator==(const SummaryViewState&) const = default;
};

// `canAsk`, `unavailable` and `busy`: the model's canAskForSummary,
// summaryUnavailableReason and busy text of regenerating; `provider`: the
// provider of the summary model in the loaded settings.
SummaryViewState summaryViewState(const LocalRecordingDetail& detail, bool canAsk,
                                  const std::optional<std::string>& unavailable, const std::optional<std::string>& busy,
                                  std::optional<ModelProvider> provider);

// Only web links open from a summary: the text is a language model's.
bool opensLink(std::string_view url);

}  // namespace ruvel
