#pragma once
// A model's answer to the summary request, split into the recording's title
// (its first line, cleaned) and the Markdown summary (the rest). `parsing`
// gives nothing, with no reason, when the title is not 1 to 120 characters
// after cleaning or the summary is empty.

#include <optional>
#include <string>
#include <string_view>

namespace ruvel {

struct SummaryAnswer {
    std::string title;
    std::string summary;

    static std::optional<SummaryAnswer> parsing(std::string_view answer);

    bool operator==(const SummaryAnswer&) const = default;
};

}  // namespace ruvel
