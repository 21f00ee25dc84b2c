/*
 * Checks how the summary of a finished run is reduced to a LastRunInfo, and how the exit code and
 * the trashed count kept there are read back as an outcome and a note. The tests build their input
 * in memory, so no files or earlier runs are involved.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Status/LastRunInfo.h"

namespace ruvel {
namespace {

TEST(LastRunInfo, TakesTheSummaryWithItsFailuresCountedAndItsErrorNoted) {
    RunSummary summary;
    summary.startedAt = Timestamp(1'714'550'400, 0);
    summary.finishedAt = Timestamp(1'714'550'460, 5);
    summary.counts = {{"downloaded", 3}, {"trashed", 2}};
    summary.failures = {{"a", "timeout"}, {"b", "404"}};
    summary.exitCode = 4;
    summary.error = "2 downloads failed";
    EXPECT_EQ(LastRunInfo::of(summary),
              (LastRunInfo{summary.startedAt, summary.finishedAt, 4, summary.counts, 2, true}));
    // The same summary is used again, so just the last two fields may change: two failures and a
    // present error gave 2 and true, an emptied list and a reset error give 0 and false.
    summary.error.reset();
    summary.failures.clear();
    EXPECT_EQ(LastRunInfo::of(summary),
              (LastRunInfo{summary.startedAt, summary.finishedAt, 4, summary.counts, 0, false}));
}

TEST(LastRunInfo, OutcomeOfEachExitCode) {
    const std::vector<std::pair<std::int64_t, std::optional<Outcome>>> cases{
        {-1, std::nullopt},        {0, Outcome::success},
        {1, Outcome::failure},     {2, Outcome::notAuthenticated},
        {3, Outcome::unavailable}, {4, Outcome::partialSync},
        {5, Outcome::locked},      {6, Outcome::transcriptionIncomplete},
        {7, std::nullopt},         {4'294'967'297, std::nullopt},  // not 1 once cut to 32 bits
    };
    for (const auto& [code, outcome] : cases) {
        LastRunInfo run;
        run.exitCode = code;
        EXPECT_EQ(run.outcome(), outcome) << code;
    }
}

TEST(LastRunInfo, TrashNote) {
    const std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {-3, std::nullopt},
        {0, std::nullopt},
        {1, "1 recording moved to the Trash"},
        {12, "12 recordings moved to the Trash"},
    };
    for (const auto& [trashed, note] : cases) {
        LastRunInfo run;
        run.counts["downloaded"] = 1;
        // An absent count leaves the key out of the map, a different input from a stored 0, though
        // both yield no note.
        if (trashed) run.counts["trashed"] = *trashed;
        EXPECT_EQ(run.trashedNote(), note) << trashed.value_or(-999);
    }
}

}  // namespace
}  // namespace ruvel
