#pragma once
// The note the Recordings pane shows after recordings were transcribed again:
// of the recordings asked for, how many failed, how many left the archive and
// how many still wait in the queue, read from the rows loaded after the job.
// Pure; nothing fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Status/RecordingRow.h"

namespace ruvel::RetranscribeNote {

// After a cancelled job.
inline constexpr std::string_view cancelled = "Cancelled; the recordings not finished were not transcribed.";

// A sentence each for the failed, the gone and the queued, in that order,
// when it counts one; none when all were transcribed.
std::optional<std::string> note(const std::vector<std::string>& ids, const std::vector<RecordingRow>& rows);

}  // namespace ruvel::RetranscribeNote
