#pragma once
// The state column of the Recordings table (and the header of a recording's
// page): the step working on the recording right now, else its transcription
// state, else its cleanup and summary state, with the tone the view colours
// it by. Pure; nothing fails.

#include <optional>
#include <string>

#include "Base/JobProgress.h"
#include "Status/RecordingRow.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"

namespace ruvel {

struct RecordingStateLabel {
    enum class Tone { normal, active, done, danger };

    std::string text;
    Tone tone = Tone::normal;

    // `now`: when the rows were loaded, which decides between "Retry at …"
    // and "Retry due"; `timeZone`: the one the retry time is shown in.
    static RecordingStateLabel of(const RecordingRow& row, const std::optional<JobProgress>& progress, Timestamp now,
                                  const TimeZone& timeZone);
    // "14:05" on the calendar day of `now` in the zone, else "2026-01-07 14:05".
    static std::string time(Timestamp time, Timestamp now, const TimeZone& timeZone);

    bool operator==(const RecordingStateLabel&) const = default;
};

}  // namespace ruvel
