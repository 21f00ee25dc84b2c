/*
 * Checks the progress values a job reports. finishedRecording() compares two successive snapshots
 * and names the recording that was left between them; on() builds the snapshots for these
 * transitions. The other cases cover equality down to the optional part, the reporter and stop
 * request that do nothing, and the text form of the enums.
 */
#include <gtest/gtest.h>

#include "Base/JobProgress.h"

namespace ruvel {
namespace {

// A sync snapshot whose step names the given recording, or none for nullopt. Kind and total stay
// fixed, so two snapshots differ only in recording, phase and done count.
std::optional<JobProgress> on(std::optional<std::string> recording, JobPhase phase = JobPhase::downloading,
                              int done = 0) {
    return JobProgress{JobKind::sync, PassProgress{phase, std::move(recording), done, 3, std::nullopt}, false};
}

TEST(JobProgress, FinishedRecording) {
    const std::optional<JobProgress> nothing;
    const std::optional<JobProgress> noStep = JobProgress{JobKind::sync, std::nullopt, false};
    struct Case {
        const char* name;
        std::optional<JobProgress> from, to;
        std::optional<std::string> expected;
    };
    // The earlier recording is returned only when the later snapshot no longer names it: A to B
    // gives "A", while A to A gives nothing although phase and done count changed.
    const Case cases[] = {
        {"from nothing", nothing, on("A"), std::nullopt},
        {"from no step", noStep, on("A"), std::nullopt},
        {"from a step without a recording", on(std::nullopt), on("A"), std::nullopt},
        {"A to nothing", on("A"), nothing, "A"},
        {"A to no step", on("A"), noStep, "A"},
        {"A to a step without a recording", on("A"), on(std::nullopt), "A"},
        {"A to A in another phase", on("A"), on("A", JobPhase::transcribing, 2), std::nullopt},
        {"A to B", on("A"), on("B"), "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(JobProgress::finishedRecording(c.from, c.to), c.expected) << c.name;
}

TEST(JobProgress, Equality) {
    EXPECT_NE((JobProgress{JobKind::sync, std::nullopt, false}), (JobProgress{JobKind::sync, std::nullopt, true}));
    EXPECT_EQ((JobProgress{JobKind::login, std::nullopt, true}), (JobProgress{JobKind::login, std::nullopt, true}));
    PassProgress bare{JobPhase::cleaningUp, "A", 1, 2, std::nullopt};
    PassProgress withPart = bare;
    // The part counts in equality by presence and by content: no part, {1, 4} and {2, 4} make
    // three different values.
    withPart.part = PassProgress::Part{1, 4};
    PassProgress otherPart = bare;
    otherPart.part = PassProgress::Part{2, 4};
    EXPECT_NE(bare, withPart);
    EXPECT_NE(withPart, otherPart);
    EXPECT_EQ(on("A")->phase(), JobPhase::downloading);
    EXPECT_EQ(JobProgress{}.phase(), std::nullopt);
}

TEST(JobProgress, NoneReporterAndStopRequest) {
    auto reporter = ProgressReporter::none();
    for (int i = 0; i < 100; ++i) reporter(PassProgress{JobPhase::summarising, std::nullopt, i, 100, std::nullopt});
    EXPECT_FALSE(StopRequest::none().isRequested());

    bool flag = false;
    // The function is asked again on each call and reads flag by reference, so the same
    // StopRequest changes its answer once flag is set.
    StopRequest stop([&] { return flag; });
    EXPECT_FALSE(stop.isRequested());
    flag = true;
    EXPECT_TRUE(stop.isRequested());
}

TEST(JobProgress, RawValuesRoundTripAndRefuseOtherTexts) {
    for (JobKind kind : jobKindTable.allCases()) EXPECT_EQ(jobKindTable.fromRaw(jobKindTable.toRaw(kind)), kind);
    for (JobPhase phase : jobPhaseTable.allCases()) EXPECT_EQ(jobPhaseTable.fromRaw(jobPhaseTable.toRaw(phase)), phase);
    // Pins the size and both ends of the table, so a kind added or moved there has to be followed
    // here.
    EXPECT_EQ(jobKindTable.allCases().size(), 16u);
    EXPECT_EQ(jobKindTable.allCases().front(), JobKind::sync);
    EXPECT_EQ(jobKindTable.allCases().back(), JobKind::removeModelKey);
    EXPECT_EQ(jobKindTable.toRaw(JobKind::fullCheck), "fullCheck");

    EXPECT_EQ(jobPhaseTable.fromRaw("cleaningUp"), JobPhase::cleaningUp);
    // Matching is exact: another case, an underscore, a trailing space or an empty text is
    // refused, not corrected.
    for (std::string_view other : {"cleaning_up", "CleaningUp", "", "cleaningup", "cleaningUp "}) {
        EXPECT_EQ(jobPhaseTable.fromRaw(other), std::nullopt) << other;
    }
    for (std::string_view other : {"full_check", "Sync", "sync2"}) EXPECT_EQ(jobKindTable.fromRaw(other), std::nullopt);
}

}  // namespace
}  // namespace ruvel
