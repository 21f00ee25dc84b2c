#pragma once
// The running job's progress as the panel, the recordings table and a
// recording's page show it: a headline that counts the recordings of the pass
// and the parts of the one in hand, a detail line with the job and how many
// are done (or the stop notice), and the fraction of a progress bar. The
// numbers shown never exceed their totals. Pure; nothing fails.

#include <optional>
#include <string>
#include <string_view>

#include "Base/JobKind.h"
#include "Base/JobProgress.h"

namespace ruvel {

struct ProgressText {
    static constexpr std::string_view stopping = "Stopping after this recording…";

    std::string headline;
    std::optional<std::string> detail;
    // 0 to 1 for a determinate bar; none for an indeterminate one.
    std::optional<double> fraction;

    // While a stop is asked for, the stop notice is the detail.
    static ProgressText of(const JobProgress& progress);
    // The phase's verb and "…", as the row of the recording in hand shows it ("Transcribing…").
    static std::string active(JobPhase phase, JobKind kind);

    bool operator==(const ProgressText&) const = default;
};

}  // namespace ruvel
