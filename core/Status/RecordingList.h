#pragma once
// The rows of the Recordings table, newest first: every recording whose audio
// is there and whose transcript is current, with its transcription state
// (queued again, given up), its cleanup and summary state planned at `now`,
// and its speakers from the raw transcript. Reading and hashing raw
// transcripts is the costly part, so a reload passes the last rows as
// `previous` and keeps the speaker analysis of each recording whose
// transcript entry has the same `transcribed_at`; speaker names are worked
// out anew every time. Loading fails only with the ArchiveError of a scan
// that cannot list the archive; an unreadable raw transcript or corrections
// file only leaves the row without what it would have given.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Archive/ArchiveScan.h"
#include "Config/Config.h"
#include "Refine/RefinePlanner.h"
#include "State/AppState.h"
#include "Status/RecordingRow.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"
#include "Transcript/Transcript.h"

namespace ruvel::RecordingList {

// Scans the configured archive (folder names in `timeZone`) and reads the
// state file (its defaults when it cannot be read).
std::vector<RecordingRow> load(const Config& config, const TimeZone& timeZone, Timestamp now,
                               const std::vector<RecordingRow>& previous);

// `queue`: recordings queued to be transcribed again; `names`: the global
// speaker names. Of two previous rows with one id the first counts.
std::vector<RecordingRow> rows(const ArchiveScan& scan, const std::vector<std::string>& queue, std::int64_t maxAttempts,
                               const std::optional<ProcessingSettings>& processing, const Transcript::Names& names,
                               const std::map<ModelProvider, Pause>& paused, Timestamp now,
                               const std::vector<RecordingRow>& previous);

// Empty (every row `off`) unless processing is on with a cleanup or summary
// model. Every text provider counts as having a key.
std::unordered_map<std::string, RecordingRow::Processing> processingStates(
    const ArchiveScan& scan, const std::optional<ProcessingSettings>& processing,
    const std::map<ModelProvider, Pause>& paused, Timestamp now);

// A failure first, then a retry (the earlier time), a pause, work to do and
// work done.
RecordingRow::Processing processing(const RefineAction& action);

}  // namespace ruvel::RecordingList
