/*
 * Checks the texts, counts and bar values the menu shows for a running job and for the archive's
 * state. Small builders make a job's progress, a snapshot or a warning, tables of cases pass them
 * to ProgressText and MenuSummary, and whole results are compared with ==. MenuSummary carries a
 * ProgressText inside it, so the wording pinned by the first tests returns in the later ones. A
 * last test compares UTF-8 bytes, because look-alike spaces and dots can't be told apart by eye.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Status/MenuSummary.h"

namespace ruvel {

// GoogleTest finds this by argument-dependent lookup, so it must stand in ruvel itself: inside the
// unnamed namespace below it would not be found, and a failed comparison would print raw bytes.
// Absent optionals print as none, without quotes, so they differ from an empty text.
void PrintTo(const ProgressText& p, std::ostream* out) {
    *out << "{\"" << p.headline << "\", " << (p.detail ? "\"" + *p.detail + "\"" : "none") << ", "
         << (p.fraction ? std::to_string(*p.fraction) : "none") << "}";
}

// The state prints as its number in the enum, since the stream has no text for it.
void PrintTo(const MenuSummary& m, std::ostream* out) {
    *out << "{state " << int(m.state) << ", \"" << m.headline << "\", " << (m.detail ? "\"" + *m.detail + "\"" : "none")
         << ", ";
    // The nested progress goes through the overload above, so that one has to be declared first.
    if (m.progress) {
        PrintTo(*m.progress, out);
    } else {
        *out << "no progress";
    }
    *out << "}";
}

namespace {

using MenuState = MenuSummary::State;

// With the defaults this is a job that has started but has reported no step and was not asked to
// stop.
JobProgress jobProgress(JobKind kind, std::optional<PassProgress> step = std::nullopt, bool stopping = false) {
    return {kind, std::move(step), stopping};
}

// The parameters are in another order than the struct's members: the counts come first so that
// most callers can leave out the id and the part. The return line puts them back in member order.
PassProgress step(JobPhase phase, int done, int total, std::optional<std::string> id = std::nullopt,
                  std::optional<PassProgress::Part> part = std::nullopt) {
    return {phase, std::move(id), done, total, part};
}

// The headline names the item being worked on, the smaller of done + 1 and total, while the detail
// gives the items finished, at most total. The fraction adds the finished share of the current
// item: 2 of 4 done with part 1 of 2 finished is (2 + 0.5) / 4 = 0.625.
TEST(ProgressText, CountsWithTheirMinRules) {
    using Ph = JobPhase;
    // Taken from the constant, so a new wording needs no change in the cases; its ellipsis is
    // checked in the last test.
    const std::string stopping(ProgressText::stopping);
    struct Case {
        const char* name;
        JobProgress progress;
        ProgressText expected;
    };
    // The edges: a total of zero or less gives no counts and no bar. A part counts only with a
    // recording id and a total above 0, and is named only when there are several; Part{9, 4} is
    // cut to 4 of 4, so (1 + 1) / 2 fills the bar. At INT_MAX, done + 1 must not overflow. A
    // negative count stays visible in the texts, -2 giving item -1, but the bar stops at 0.
    const std::vector<Case> cases{
        {"no step", jobProgress(JobKind::sync), {"Syncing…", std::nullopt, std::nullopt}},
        {"no step, stopping", jobProgress(JobKind::sync, std::nullopt, true), {"Syncing…", stopping, std::nullopt}},
        {"a full check starts",
         jobProgress(JobKind::fullCheck, step(Ph::downloading, 0, 5)),
         {"Checking 1 of 5", "Full check running · 0 of 5 done", 0.0}},
        {"all done",
         jobProgress(JobKind::sync, step(Ph::downloading, 5, 5)),
         {"Downloading 5 of 5", "Syncing · 5 of 5 done", 1.0}},
        {"more done than there are",
         jobProgress(JobKind::sync, step(Ph::downloading, 7, 5)),
         {"Downloading 5 of 5", "Syncing · 5 of 5 done", 1.0}},
        {"an empty pass",
         jobProgress(JobKind::transcription, step(Ph::transcribing, 0, 0)),
         {"Transcribing", "Transcribing", std::nullopt}},
        {"a negative total",
         jobProgress(JobKind::retryFailed, step(Ph::cleaningUp, 2, -3)),
         {"Cleaning up", "Retrying failed transcriptions", std::nullopt}},
        {"part 2 of 2",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, "r1", PassProgress::Part{1, 2})),
         {"Transcribing 3 of 4 (part 2 of 2)", "Syncing · 2 of 4 done", 0.625}},
        {"part 0 of 1",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, "r1", PassProgress::Part{0, 1})),
         {"Transcribing 3 of 4", "Syncing · 2 of 4 done", 0.5}},
        {"part 1 of 1",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, "r1", PassProgress::Part{1, 1})),
         {"Transcribing 3 of 4", "Syncing · 2 of 4 done", 0.75}},
        {"a part without a recording",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, {}, PassProgress::Part{1, 2})),
         {"Transcribing 3 of 4", "Syncing · 2 of 4 done", 0.5}},
        {"a part of total 0",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, "r1", PassProgress::Part{3, 0})),
         {"Transcribing 3 of 4", "Syncing · 2 of 4 done", 0.5}},
        {"more parts done than there are",
         jobProgress(JobKind::retranscribe, step(Ph::summarising, 1, 2, "r1", PassProgress::Part{9, 4})),
         {"Summarising 2 of 2 (part 4 of 4)", "Transcribing again · 1 of 2 done", 1.0}},
        {"the last of the largest pass",
         jobProgress(JobKind::sync, step(Ph::namingFolders, INT_MAX, INT_MAX)),
         {"Naming folders 2147483647 of 2147483647", "Syncing · 2147483647 of 2147483647 done", 1.0}},
        {"a count below zero",
         jobProgress(JobKind::regenerateSummary, step(Ph::summarising, -2, 5)),
         {"Summarising -1 of 5", "Summarising · -2 of 5 done", 0.0}},
        {"stopping keeps the headline and the bar",
         jobProgress(JobKind::sync, step(Ph::transcribing, 2, 4, "r1", PassProgress::Part{1, 2}), true),
         {"Transcribing 3 of 4 (part 2 of 2)", stopping, 0.625}},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(ProgressText::of(c.progress), c.expected) << c.name;
}

// The row's text depends on the job as well as the phase: downloading reads as checking during a
// full check, yet transcribing in that same job keeps its own word.
TEST(ProgressText, TheActiveRowNamesItsPhase) {
    struct Case {
        JobPhase phase;
        JobKind kind;
        const char* text;
    };
    const std::vector<Case> cases{
        {JobPhase::downloading, JobKind::sync, "Downloading…"},
        {JobPhase::downloading, JobKind::fullCheck, "Checking…"},
        {JobPhase::transcribing, JobKind::fullCheck, "Transcribing…"},
        {JobPhase::cleaningUp, JobKind::retryFailed, "Cleaning up…"},
        {JobPhase::summarising, JobKind::regenerateSummary, "Summarising…"},
        {JobPhase::namingFolders, JobKind::sync, "Naming folders…"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressText::active(c.phase, c.kind), c.text);
}

// Fills in just what these tests vary. Hours of 0.0 still make a balance, unlike nullopt, which
// leaves it unset and so drops the last item of the detail line. For lastRun a default value is
// enough, because its presence is what separates "Up to date" from "No sync yet".
Snapshot snapshotWith(std::int64_t recordings, std::int64_t waiting, std::optional<double> hours, bool lastRun) {
    Snapshot snapshot;
    snapshot.archive.recordings = recordings;
    snapshot.archive.waiting = waiting;
    if (hours) snapshot.balance = BalanceInfo{*hours, Timestamp(), std::nullopt, std::nullopt, {}, {}, false};
    if (lastRun) snapshot.lastRun = LastRunInfo{};
    return snapshot;
}

// The attention flag is the one thing that varies; kind and text are fillers that the expected
// summaries don't show.
Warning warning(bool attention) {
    return {WarningKind::legacyAgent, "text", WarningAction::none, attention, std::nullopt};
}

// The rules in order: no snapshot is reading, a running job is busy, warnings that need attention
// come next, then a last run means up to date, and otherwise there was no sync. Several cases
// satisfy two rules at once to pin that order, such as a sync downloading while a warning needs
// attention.
TEST(MenuSummary, TheFirstRuleThatHolds) {
    const Snapshot empty = snapshotWith(0, 0, std::nullopt, false);
    const Snapshot synced = snapshotWith(1, 0, std::nullopt, true);
    const std::string emptyDetail = "0\u00A0recordings ·\u00A00\u00A0waiting";
    const std::string syncedDetail = "1\u00A0recording ·\u00A00\u00A0waiting";
    // Two of five are done, so the headline speaks of item 3.
    const auto downloading = jobProgress(JobKind::sync, step(JobPhase::downloading, 2, 5));
    struct Case {
        const char* name;
        std::optional<Snapshot> snapshot;
        std::vector<Warning> warnings;
        std::optional<JobKind> running;
        std::optional<JobProgress> progress;
        MenuSummary expected;
    };
    // Progress is used when its kind equals the running job's. That of another job is dropped and
    // the headline falls back to the running job's name; progress without a running job is ignored
    // too. While busy, the summary's own detail stays the archive counts, and the stopping text
    // goes into the detail of the nested progress.
    const std::vector<Case> cases{
        {"nothing read yet, a sync runs",
         std::nullopt,
         {warning(true)},
         JobKind::sync,
         downloading,
         {MenuState::reading, "Reading…", std::nullopt, std::nullopt}},
        {"a sync without a step yet",
         empty,
         {},
         JobKind::sync,
         jobProgress(JobKind::sync),
         {MenuState::busy, "Syncing…", emptyDetail, ProgressText{"Syncing…", std::nullopt, std::nullopt}}},
        {"a sync downloading",
         synced,
         {warning(true)},
         JobKind::sync,
         downloading,
         {MenuState::busy, "Downloading 3 of 5", syncedDetail, ProgressText::of(downloading)}},
        {"a stop asked for before the first step",
         empty,
         {},
         JobKind::sync,
         jobProgress(JobKind::sync, std::nullopt, true),
         {MenuState::busy, "Syncing…", emptyDetail,
          ProgressText{"Syncing…", std::string(ProgressText::stopping), std::nullopt}}},
        {"the progress of another job",
         empty,
         {},
         JobKind::sync,
         jobProgress(JobKind::transcription),
         {MenuState::busy, "Syncing…", emptyDetail, std::nullopt}},
        {"no progress yet",
         empty,
         {},
         JobKind::saveModelKey,
         std::nullopt,
         {MenuState::busy, "Checking the API key…", emptyDetail, std::nullopt}},
        {"one warning that needs attention, two that do not",
         synced,
         {warning(false), warning(true), warning(false)},
         std::nullopt,
         std::nullopt,
         {MenuState::attention, "1 thing needs you", syncedDetail, std::nullopt}},
        {"three that need attention",
         synced,
         {warning(true), warning(true), warning(true)},
         std::nullopt,
         downloading,
         {MenuState::attention, "3 things need you", syncedDetail, std::nullopt}},
        {"warnings without attention and a last run",
         synced,
         {warning(false)},
         std::nullopt,
         std::nullopt,
         {MenuState::upToDate, "Up to date", syncedDetail, std::nullopt}},
        {"never synced",
         empty,
         {warning(false)},
         std::nullopt,
         std::nullopt,
         {MenuState::noSync, "No sync yet", emptyDetail, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuSummary::of(c.snapshot, c.warnings, c.running, c.progress), c.expected) << c.name;
    }
}

// One recording takes the singular, and 0 takes the plural. Large counts have no thousands
// separator, and hours are rounded to one decimal, 1.96 giving 2.0. A balance of 0.0 is still
// written out.
TEST(MenuSummary, TheDetailLine) {
    struct Case {
        std::int64_t recordings;
        std::int64_t waiting;
        std::optional<double> hours;
        const char* detail;
    };
    const std::vector<Case> cases{
        {0, 0, std::nullopt, "0\u00A0recordings ·\u00A00\u00A0waiting"},
        {1, 1, std::nullopt, "1\u00A0recording ·\u00A01\u00A0waiting"},
        {120, 3, 4.5, "120\u00A0recordings ·\u00A03\u00A0waiting ·\u00A0about\u00A04.5\u00A0hours\u00A0left"},
        {2, 0, 0.0, "2\u00A0recordings ·\u00A00\u00A0waiting ·\u00A0about\u00A00.0\u00A0hours\u00A0left"},
        {1234567, 1000, 1.96,
         "1234567\u00A0recordings ·\u00A01000\u00A0waiting ·\u00A0about\u00A02.0\u00A0hours\u00A0left"},
    };
    for (const auto& c : cases) {
        // Without warnings or a job these snapshots are up to date; the comparison covers the
        // detail alone.
        EXPECT_EQ(MenuSummary::of(snapshotWith(c.recordings, c.waiting, c.hours, true), {}, std::nullopt, std::nullopt)
                      .detail,
                  c.detail);
    }
}

// Every ellipsis is the one character U+2026, and every separator has U+00B7
// after a space; the panel's detail line, which wraps, holds its dot to the
// item after it with a no-break space.
TEST(MenuSummary, EllipsesAndSeparatorsAreTheirOwnCharacters) {
    // The UTF-8 bytes of U+2026, three of them, which matters for the position computed below.
    const std::string ellipsis = "\xE2\x80\xA6";
    std::vector<std::string> endings;
    for (JobKind kind : jobKindTable.allCases()) endings.emplace_back(MenuSummary::name(kind));
    endings.emplace_back(ProgressText::stopping);
    endings.push_back(MenuSummary::of(std::nullopt, {}, std::nullopt, std::nullopt).headline);
    endings.push_back(ProgressText::active(JobPhase::downloading, JobKind::fullCheck));
    // The 19 are the job kinds in the table plus the three texts added after them, so the table
    // holds 16. A new kind raises this number.
    ASSERT_EQ(endings.size(), 19u);
    for (const std::string& text : endings) {
        EXPECT_TRUE(text.ends_with(ellipsis)) << text;
        EXPECT_EQ(text.find(".."), std::string::npos) << text;
        // The first ellipsis found has to be the one at the end, which rules out a second one
        // earlier in the text.
        EXPECT_EQ(text.find(ellipsis), text.size() - ellipsis.size()) << text;
    }
    // The menu's detail has a plain space, the dot and a no-break space (C2 A0); the progress
    // detail has plain spaces on both sides.
    const std::pair<std::string, std::string> details[] = {
        {*MenuSummary::of(snapshotWith(2, 1, 4.5, true), {}, std::nullopt, std::nullopt).detail,
         "\x20\xC2\xB7\xC2\xA0"},
        {*ProgressText::of(jobProgress(JobKind::sync, step(JobPhase::downloading, 1, 3))).detail, "\x20\xC2\xB7\x20"},
    };
    for (const auto& [detail, separator] : details) {
        // Without this a detail with no separator at all would pass, as the loop below would never
        // run.
        EXPECT_NE(detail.find(separator), std::string::npos) << detail;
        // Looks for the dot alone and then compares from the byte before it, so a dot with the
        // wrong space on either side is caught even when another one is right.
        for (std::size_t at = detail.find("\xC2\xB7"); at != std::string::npos; at = detail.find("\xC2\xB7", at + 1)) {
            EXPECT_EQ(detail.substr(at - 1, separator.size()), separator) << detail;
        }
    }
}

}  // namespace
}  // namespace ruvel
