/*
 * Checks how a recording's state becomes the short text and tone shown for it. The planner's
 * decisions for cleanup and summary are first reduced to one processing state; the label then
 * combines that with the transcription state, the job in progress, the current time and a time
 * zone. Precedence is the main subject: a step working on this row beats a queued or failed
 * transcription, which beats the processing state. Rows and decisions are built in memory and
 * every moment is passed in, so neither files nor the clock matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Status/RecordingList.h"
#include "Status/RecordingStateLabel.h"

namespace ruvel {
namespace {

using ProcessingCase = RecordingRow::Processing::Case;
using Processing = RecordingRow::Processing;
using Tone = RecordingStateLabel::Tone;
using D = RefineDecision;

// Dereferences the parse result without a check, so it is only for literals known to be valid RFC
// 3339.
Timestamp at(const char* text) { return *Timestamp::fromRFC3339(text); }

const Timestamp nineThirty = at("2025-03-14T09:30:00Z");
const Timestamp ten = at("2025-03-14T10:00:00Z");
const TimeZone utc = TimeZone::utc();

// Other fields keep their defaults. The id is fixed to "rec" because the progress cases match or
// miss a row by its id.
RecordingRow rowWith(Processing processing, RecordingRow::State state = RecordingRow::State::none) {
    RecordingRow row;
    row.id = "rec";
    row.state = state;
    row.processing = processing;
    return row;
}

// Each case is a pair of decisions for cleanup and summary. The rules rank failure over waiting,
// waiting over a pause, a pause over work to do, and work to do over being current; off is what
// remains.
TEST(RecordingListProcessingTest, TheFirstRuleThatHoldsWins) {
    const D run = D::run();
    const D failed = D::failed();
    const D current = D::skip(D::SkipReason::current);
    const D off = D::skip(D::SkipReason::off);
    const D noTranscript = D::skip(D::SkipReason::noTranscript);
    // A summary that can't start until the cleanup is done. It counts as waiting for cleanup, even
    // when the cleanup decision itself is off.
    const D afterCleanup = D::held(D::HeldCleanup{});
    const D noKey = D::held(D::HeldNoKey{});
    const D quota = D::held(D::HeldPaused{Pause::quota});
    const D key = D::held(D::HeldPaused{Pause::key});
    struct Row {
        const char* name;
        D cleanup;
        D summary;
        Processing expected;
    };
    // Where both steps meet the same rule, cleanup is named first, except for waits: there the
    // earlier time wins, so 10:00 and 09:30 give a retry at 09:30 whichever step has it. A missing
    // key counts as work to do, and one current step is enough for "Up to date" when the other is
    // off.
    const std::vector<Row> cases{
        {"both failed", failed, failed, ProcessingCase::cleanupFailed},
        {"cleanup failed, summary waits", failed, D::wait(ten), ProcessingCase::cleanupFailed},
        {"summary failed", run, failed, ProcessingCase::summaryFailed},
        {"summary failed, cleanup waits", D::wait(ten), failed, ProcessingCase::summaryFailed},
        {"both wait: the earlier", D::wait(ten), D::wait(nineThirty), Processing::Retry{nineThirty}},
        {"both wait, cleanup earlier", D::wait(nineThirty), D::wait(ten), Processing::Retry{nineThirty}},
        {"cleanup waits", D::wait(ten), afterCleanup, Processing::Retry{ten}},
        {"summary waits", current, D::wait(nineThirty), Processing::Retry{nineThirty}},
        {"a wait beats a pause", quota, D::wait(ten), Processing::Retry{ten}},
        {"cleanup paused", quota, afterCleanup, ProcessingCase::paused},
        {"summary paused", current, key, ProcessingCase::paused},
        {"a pause beats work to do", run, key, ProcessingCase::paused},
        {"cleanup runs", run, afterCleanup, ProcessingCase::waitingForCleanup},
        {"both run", run, run, ProcessingCase::waitingForCleanup},
        {"cleanup has no key", noKey, afterCleanup, ProcessingCase::waitingForCleanup},
        {"summary runs", current, run, ProcessingCase::waitingForSummary},
        {"summary has no key", off, noKey, ProcessingCase::waitingForSummary},
        {"summary held for the cleanup alone", off, afterCleanup, ProcessingCase::waitingForCleanup},
        {"cleanup current, summary off", current, off, ProcessingCase::upToDate},
        {"cleanup off, summary current", off, current, ProcessingCase::upToDate},
        {"both current", current, current, ProcessingCase::upToDate},
        {"both off", off, off, ProcessingCase::off},
        {"no transcript", noTranscript, noTranscript, ProcessingCase::off},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingList::processing(RefineAction{"rec", c.cleanup, c.summary}), c.expected) << c.name;
    }
}

TEST(RecordingStateLabelTest, EachProcessingStateHasItsTextAndTone) {
    struct Row {
        Processing processing;
        RecordingStateLabel expected;
    };
    // Retry is left out here because its text depends on the time; it has a test of its own.
    const std::vector<Row> cases{
        {ProcessingCase::off, {"Transcribed", Tone::normal}},
        {ProcessingCase::upToDate, {"Up to date", Tone::done}},
        {ProcessingCase::waitingForCleanup, {"Waiting for cleanup", Tone::normal}},
        {ProcessingCase::waitingForSummary, {"Waiting for summary", Tone::normal}},
        {ProcessingCase::paused, {"Paused", Tone::normal}},
        {ProcessingCase::cleanupFailed, {"Cleanup failed", Tone::danger}},
        {ProcessingCase::summaryFailed, {"Summary failed", Tone::danger}},
    };
    for (const auto& c : cases) {
        const RecordingStateLabel label = RecordingStateLabel::of(rowWith(c.processing), std::nullopt, ten, utc);
        EXPECT_EQ(label, c.expected) << c.expected.text;
    }
    // The processing state says up to date in both checks, so the label can only come from the
    // transcription state.
    EXPECT_EQ(
        RecordingStateLabel::of(rowWith(ProcessingCase::upToDate, RecordingRow::State::queued), std::nullopt, ten, utc),
        (RecordingStateLabel{"Queued", Tone::normal}));
    EXPECT_EQ(
        RecordingStateLabel::of(rowWith(ProcessingCase::upToDate, RecordingRow::State::failed), std::nullopt, ten, utc),
        (RecordingStateLabel{"Transcription failed", Tone::danger}));
}

TEST(RecordingStateLabelTest, ARetryReadsItsTimeUntilItIsDue) {
    // Cleanup waits until 10:00 and the summary until 09:30.
    const RecordingRow row = rowWith(RecordingList::processing(RefineAction{"rec", D::wait(ten), D::wait(nineThirty)}));
    struct Row {
        Timestamp now;
        const char* text;
    };
    // The limit is exact: one nanosecond before 09:30 the retry still lies ahead, and at 09:30
    // itself it is due. Seen from the evening before, the time needs its date.
    const std::vector<Row> cases{
        {at("2025-03-14T08:00:00Z"), "Retry at 09:30"},
        {at("2025-03-14T09:29:59.999999999Z"), "Retry at 09:30"},
        {nineThirty, "Retry due"},
        {at("2025-03-14T09:45:00Z"), "Retry due"},
        {at("2025-03-13T22:00:00Z"), "Retry at 2025-03-14 09:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingStateLabel::of(row, std::nullopt, c.now, utc), (RecordingStateLabel{c.text, Tone::normal}))
            << c.text;
    }
}

TEST(RecordingStateLabelTest, TheStepWorkingOnTheRowComesFirst) {
    // The id is optional because a pass can be in a phase that concerns no single recording.
    const auto progress = [](JobKind kind, JobPhase phase, std::optional<std::string> id) {
        return JobProgress{kind, PassProgress{phase, std::move(id), 0, 3, std::nullopt}, false};
    };
    struct Row {
        const char* name;
        RecordingRow row;
        std::optional<JobProgress> progress;
        RecordingStateLabel expected;
    };
    // A matching id replaces the queued, failed or retry label with the running step. Another id,
    // or none, leaves the row's own label. Downloading during a full check reads "Checking…", so
    // the text depends on the kind of job and not just on the phase.
    const std::vector<Row> cases{
        {"queued row in hand",
         rowWith(ProcessingCase::off, RecordingRow::State::queued),
         progress(JobKind::retranscribe, JobPhase::transcribing, "rec"),
         {"Transcribing…", Tone::active}},
        {"failed row in hand",
         rowWith(ProcessingCase::off, RecordingRow::State::failed),
         progress(JobKind::sync, JobPhase::cleaningUp, "rec"),
         {"Cleaning up…", Tone::active}},
        {"retry row in hand",
         rowWith(Processing::Retry{ten}),
         progress(JobKind::regenerateSummary, JobPhase::summarising, "rec"),
         {"Summarising…", Tone::active}},
        {"a full check's download",
         rowWith(ProcessingCase::upToDate),
         progress(JobKind::fullCheck, JobPhase::downloading, "rec"),
         {"Checking…", Tone::active}},
        {"another recording in hand",
         rowWith(ProcessingCase::upToDate, RecordingRow::State::queued),
         progress(JobKind::sync, JobPhase::transcribing, "other"),
         {"Queued", Tone::normal}},
        {"no recording in hand",
         rowWith(ProcessingCase::upToDate),
         progress(JobKind::sync, JobPhase::namingFolders, std::nullopt),
         {"Up to date", Tone::done}},
        {"no step yet",
         rowWith(ProcessingCase::upToDate),
         JobProgress{JobKind::sync, std::nullopt, false},
         {"Up to date", Tone::done}},
    };
    // At 09:30 the retry set for 10:00 is still ahead, so without the running step that row would
    // show a retry time.
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingStateLabel::of(c.row, c.progress, nineThirty, utc), c.expected) << c.name;
    }
}

TEST(RecordingStateLabelTest, TheTimeCarriesTheDateOnAnotherCalendarDayOfTheZone) {
    // Both lookups are dereferenced unchecked, so the test needs a system whose time zone data has
    // these names.
    const TimeZone tokyo = *TimeZone::named("Asia/Tokyo");
    const TimeZone losAngeles = *TimeZone::named("America/Los_Angeles");
    struct Row {
        const char* name;
        Timestamp time;
        Timestamp now;
        // A reference, so the zones must outlive the table. They do: two are locals declared
        // before it and utc is a constant of the namespace.
        const TimeZone& zone;
        const char* text;
    };
    // Whether the date is shown depends on both moments in the given zone. 23:30 UTC on the 14th
    // is 08:30 on the 15th in Tokyo, where now is 19:00 on the 14th, so the date appears. 01:30
    // UTC on the 15th is 18:30 on the 14th in Los Angeles, seven hours behind, the same day as now
    // there. Seconds are cut off, not rounded: 00:00:59 reads 00:00.
    const std::vector<Row> cases{
        {"same day", at("2025-03-14T14:05:00Z"), nineThirty, utc, "14:05"},
        {"leading zeros", at("2025-03-14T00:00:59Z"), nineThirty, utc, "00:00"},
        {"the previous day", at("2025-03-13T23:59:00Z"), nineThirty, utc, "2025-03-13 23:59"},
        {"another month", at("2026-01-07T14:05:00Z"), nineThirty, utc, "2026-01-07 14:05"},
        {"same day and time in another year", at("2024-03-14T09:30:00Z"), nineThirty, utc, "2024-03-14 09:30"},
        {"the next day in Tokyo, the same in UTC", at("2025-03-14T23:30:00Z"), at("2025-03-14T10:00:00Z"), utc,
         "23:30"},
        {"the next day in Tokyo", at("2025-03-14T23:30:00Z"), at("2025-03-14T10:00:00Z"), tokyo, "2025-03-15 08:30"},
        {"the next day in UTC", at("2025-03-15T01:30:00Z"), at("2025-03-14T23:00:00Z"), utc, "2025-03-15 01:30"},
        {"the same day in Los Angeles", at("2025-03-15T01:30:00Z"), at("2025-03-14T23:00:00Z"), losAngeles, "18:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingStateLabel::time(c.time, c.now, c.zone), c.text) << c.name;
    }
    // The label shows the time in the zone it is given.
    const RecordingRow row = rowWith(Processing::Retry{at("2025-03-14T23:30:00Z")});
    // One row and one moment give two texts, so the zone must be passed through to the time and
    // not taken from the system.
    EXPECT_EQ(RecordingStateLabel::of(row, std::nullopt, ten, tokyo).text, "Retry at 2025-03-15 08:30");
    EXPECT_EQ(RecordingStateLabel::of(row, std::nullopt, ten, utc).text, "Retry at 23:30");
}

}  // namespace
}  // namespace ruvel
