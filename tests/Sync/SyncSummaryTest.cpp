/*
 * Checks how SyncRun::summarize folds one download result and two optional phase summaries into an
 * outcome and a summary. The helpers build those inputs: a download result holds either a
 * SyncReport or an exception pointer, and a phase summary may be absent altogether. The first test
 * walks a table of outcomes and error texts; the later ones pin down how counts and failures are
 * combined and which report fields stay out of the result.
 */
#include <gtest/gtest.h>

#include "Plaud/PlaudError.h"
#include "Sync/SyncRun.h"

namespace ruvel {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// One minute apart, so a summary that swapped the two times or used one of them twice would not
// match.
const Timestamp started(1'700'000'000, 0);
const Timestamp finished(1'700'000'060, 0);

SyncReport report(std::vector<RunFailure> failures = {}, bool notAuthenticated = false, Counts counts = {}) {
    SyncReport r;
    r.counts = std::move(counts);
    r.failures = std::move(failures);
    r.notAuthenticated = notAuthenticated;
    return r;
}

// The arguments are put into the aggregate's own order: counts, failures, incomplete text, then a
// fourth member left empty. Initialization is by position, so reordering the members of
// TranscriptionPhaseSummary means changing this line too.
TranscriptionPhaseSummary transcribed(std::optional<std::string> incomplete, Counts counts = {},
                                      std::vector<RunFailure> failures = {}) {
    return {std::move(counts), std::move(failures), std::move(incomplete), std::nullopt};
}

RefinePhaseSummary refined(std::optional<std::string> incomplete, Counts counts = {},
                           std::vector<RunFailure> failures = {}) {
    return {std::move(counts), std::move(failures), std::move(incomplete), std::nullopt};
}

// A template keeps the concrete error type: make_exception_ptr stores a copy of E, so a parameter
// of some common base type would slice the error down to that base.
template <class E>
SyncRun::DownloadResult failed(E error) {
    return std::make_exception_ptr(std::move(error));
}

TEST(SyncSummary, OutcomesExitCodesAndErrorTexts) {
    struct Case {
        const char* name;
        SyncRun::DownloadResult download;
        std::optional<TranscriptionPhaseSummary> transcription;
        std::optional<RefinePhaseSummary> refine;
        Outcome outcome;
        std::optional<std::string> error;
    };
    const RunFailure one{"r1", "boom"};
    // The rows fix a ranking. A download error decides the outcome even beside an incomplete
    // phase, and a recording failure gives partialSync ahead of transcriptionIncomplete, though
    // the incomplete text still reaches the error field. With both phases incomplete, A and B
    // share one prefix and are joined by a semicolon.
    const std::vector<Case> cases{
        {"clean run", report(), transcribed(std::nullopt), refined(std::nullopt), Outcome::success, std::nullopt},
        {"a failure", report({one}), transcribed(std::nullopt), refined(std::nullopt), Outcome::partialSync,
         std::nullopt},
        {"a failure and an incomplete phase", report({one}), transcribed("2 recording(s) failed"), std::nullopt,
         Outcome::partialSync, "transcription incomplete: 2 recording(s) failed"},
        {"session ended with failures", report({one}, true), std::nullopt, std::nullopt, Outcome::notAuthenticated,
         std::nullopt},
        {"both phases incomplete", report(), transcribed("A"), refined("B"), Outcome::transcriptionIncomplete,
         "transcription incomplete: A; B"},
        {"an empty incomplete text", report(), transcribed(""), std::nullopt, Outcome::transcriptionIncomplete,
         "transcription incomplete: "},
        {"not authenticated", failed(AppError::notAuthenticated()), std::nullopt, std::nullopt,
         Outcome::notAuthenticated, "not authenticated; log in to Plaud"},
        {"unavailable", failed(AppError::unavailable(PlaudError::network("down").description())), std::nullopt,
         std::nullopt, Outcome::unavailable, "Plaud API unavailable: network error: down"},
        {"a failure error beats an incomplete phase", failed(PlaudError::notFound(std::nullopt)), transcribed("A"),
         std::nullopt, Outcome::failure, PlaudError::notFound(std::nullopt).description()},
    };
    for (const auto& c : cases) {
        auto [outcome, summary] = SyncRun::summarize(c.download, c.transcription, c.refine, started, finished);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // The wanted code is derived from the wanted outcome, so this checks that the two agree,
        // not which number an outcome has.
        EXPECT_EQ(summary.exitCode, exitCode(c.outcome)) << c.name;
        EXPECT_EQ(summary.error, c.error) << c.name;
        EXPECT_EQ(summary.startedAt, started) << c.name;
        EXPECT_EQ(summary.finishedAt, finished) << c.name;
    }
}

// The key shared is 5 in the report and 2 in the refine phase; the result is 2, so a phase's value
// replaces the report's instead of being added to make 7.
TEST(SyncSummary, CountsAreMergedWithThePhasesValuesWinning) {
    auto [outcome, summary] = SyncRun::summarize(
        report({{"p", "pass"}}, false, {{"download", 1}, {"changed", 1}, {"shared", 5}}),
        transcribed(std::nullopt, {{"transcribed", 1}, {"transcription_failed", 0}, {"transcription_waiting", 2}},
                    {{"t", "transcription"}}),
        refined(std::nullopt, {{"shared", 2}}, {{"r", "processing"}}), started, finished);
    EXPECT_EQ(outcome, Outcome::partialSync);
    // A count of zero is kept as an entry, not dropped.
    EXPECT_EQ(summary.counts, (Counts{{"download", 1},
                                      {"changed", 1},
                                      {"shared", 2},
                                      {"transcribed", 1},
                                      {"transcription_failed", 0},
                                      {"transcription_waiting", 2}}));
    // Failures are appended in a fixed order: download, transcription, refine.
    EXPECT_EQ(summary.failures, (std::vector<RunFailure>{{"p", "pass"}, {"t", "transcription"}, {"r", "processing"}}));
}

// A download that threw has no report to take counts from, so the summary holds just what the
// phase brought. The outcome still follows the thrown error, not the incomplete text A.
TEST(SyncSummary, AFailedDownloadStillTakesThePhasesCounts) {
    auto [outcome, summary] =
        SyncRun::summarize(failed(PlaudError::notFound(std::nullopt)),
                           transcribed("A", {{"transcribed", 3}}, {{"t", "x"}}), std::nullopt, started, finished);
    EXPECT_EQ(outcome, Outcome::failure);
    EXPECT_EQ(summary.counts, (Counts{{"transcribed", 3}}));
    EXPECT_EQ(summary.failures, (std::vector<RunFailure>{{"t", "x"}}));
}

TEST(SyncSummary, ReportOutcomeIgnoresBrokenFoldersAndListing) {
    SyncReport r = report();
    r.brokenFolders = 3;
    r.listed = 9;
    EXPECT_EQ(r.outcome(), Outcome::success);
    auto [outcome, summary] = SyncRun::summarize(r, std::nullopt, std::nullopt, started, finished);
    EXPECT_EQ(outcome, Outcome::success);
    EXPECT_TRUE(summary.counts.empty());
    EXPECT_FALSE(summary.error.has_value());
}

}  // namespace
}  // namespace ruvel
