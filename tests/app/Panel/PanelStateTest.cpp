/*
 * Checks the rules that turn the model's values into what the panel shows, without making a
 * widget. Each test passes plain values (a running job, a warning, a snapshot, a recording's text)
 * to a function and compares the state it returns: texts, colours, and which controls are there,
 * enabled or spinning. Many go through a table of cases, with the case's name or input in the
 * message of a failure. The tests share no state; those on the whole panel start from an input
 * that their fixture fills in anew.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Panel/JobControls.h"
#include "Panel/PanelState.h"
#include "Panel/RecordingSectionState.h"
#include "Panel/WarningRowState.h"
#include "Theme/PanelFormat.h"

namespace ruvel {
namespace {

// The expected pair is spinner, then enabled. The last argument, when given, decides the spinner
// in place of the running job: told false during a sync, the button stands still but remains
// disabled; told true while idle, it spins and is disabled although no job runs.
TEST(JobButtonState, SpinsForItsKindAndDisablesWhileAnyJobRuns) {
    struct Case {
        const char* name;
        std::optional<JobKind> running;
        bool hasCoordinator;
        std::optional<bool> isRunning;
        JobButtonState expected;
    };
    const std::vector<Case> cases{
        {"idle", std::nullopt, true, std::nullopt, {false, true}},
        {"its own kind runs", JobKind::sync, true, std::nullopt, {true, false}},
        {"another kind runs", JobKind::fullCheck, true, std::nullopt, {false, false}},
        {"no coordinator", std::nullopt, false, std::nullopt, {false, false}},
        {"told not running while its kind runs", JobKind::sync, true, false, {false, false}},
        {"told running while idle", std::nullopt, true, true, {true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobButtonState(JobKind::sync, c.running, c.hasCoordinator, c.isRunning), c.expected) << c.name;
    }
}

// The bottom row is there if it has a detail to show or a job to cancel.
TEST(JobProgressState, OffersCancelOnlyForStoppableJobs) {
    const ProgressText withDetail{"Recording 2 of 5", "Transcribing 1 of 3", 0.4};
    const ProgressText bare{"Syncing…", std::nullopt, std::nullopt};

    // Rendering cannot be stopped, so the detail alone brings the row. The headline stays out
    // because the second argument is false.
    const JobProgressState render = jobProgressState(withDetail, false, JobKind::renderTranscripts, false);
    EXPECT_FALSE(render.stoppable);
    EXPECT_TRUE(render.bottomRow);
    EXPECT_EQ(render.fraction, 0.4);
    EXPECT_FALSE(render.headline);

    // With neither detail nor Cancel nothing is left to show, and the whole state counts as empty.
    const JobProgressState renderBare = jobProgressState(bare, false, JobKind::renderTranscripts, false);
    EXPECT_FALSE(renderBare.bottomRow);
    EXPECT_TRUE(renderBare.empty());

    // A sync can be stopped, so the row appears for its Cancel even without a detail; the detail
    // is then an empty string.
    const JobProgressState sync = jobProgressState(bare, false, JobKind::sync, false);
    EXPECT_TRUE(sync.bottomRow);
    EXPECT_EQ(sync.detail, "");
    EXPECT_EQ(sync.stoppable, JobKind::sync);
    EXPECT_TRUE(sync.cancelEnabled);
    EXPECT_FALSE(sync.fraction);

    // Once a stop has been asked for, the job still counts as stoppable, so Cancel keeps its place
    // but is disabled and cannot ask twice.
    const ProgressText stopping{"Recording 2 of 5", std::string(ProgressText::stopping), 0.4};
    const JobProgressState pending = jobProgressState(stopping, true, JobKind::transcription, true);
    EXPECT_EQ(pending.stoppable, JobKind::transcription);
    EXPECT_FALSE(pending.cancelEnabled);
    EXPECT_EQ(pending.detail, "Stopping after this recording…");
    EXPECT_EQ(pending.headline, "Recording 2 of 5");

    // With no job running the state is empty, even though a progress text is passed in.
    EXPECT_TRUE(jobProgressState(bare, false, std::nullopt, false).empty());
}

// The text is the same in every warning, so a test varies just the action, attention, kind or
// provider it is about.
Warning warningOf(WarningAction action, bool attention = true, WarningKind kind = WarningKind::syncError,
                  std::optional<ModelProvider> provider = std::nullopt) {
    return {kind, "Something is wrong", action, attention, provider};
}

TEST(WarningRowState, EveryActionWhileASyncRuns) {
    struct Case {
        WarningAction action;
        std::optional<WarningControl> expected;
    };
    // A control is its title, the job it starts if it has one, spinner, and enabled. During a sync
    // the buttons that start a job are disabled, and only "Sync now" spins. "Change…" starts no
    // job but is disabled too, while "Add key…" stays enabled.
    const std::vector<Case> cases{
        {WarningAction::logIn, WarningControl{"Log in", JobKind::login, false, false}},
        {WarningAction::syncNow, WarningControl{"Sync now", JobKind::sync, true, false}},
        {WarningAction::diagnostics, WarningControl{"Diagnostics", std::nullopt, false, true}},
        {WarningAction::changeKey, WarningControl{"Change…", std::nullopt, false, false}},
        {WarningAction::addKey, WarningControl{"Add key…", std::nullopt, false, true}},
        {WarningAction::retry, WarningControl{"Retry", JobKind::retryFailed, false, false}},
        {WarningAction::openSettings, WarningControl{"Settings", std::nullopt, false, true}},
        {WarningAction::downloadSpeechModel, WarningControl{"Download…", std::nullopt, false, true}},
        {WarningAction::openNotificationSettings, WarningControl{"Open system settings", std::nullopt, false, true}},
        {WarningAction::openPrivacySettings, WarningControl{"Open system settings", std::nullopt, false, true}},
        {WarningAction::removeLegacyAgent, WarningControl{"Remove", std::nullopt, false, true}},
        {WarningAction::none, std::nullopt},
    };
    // The failure message carries the action's number, as the rows have no names.
    for (const Case& c : cases) {
        EXPECT_EQ(warningRowState(warningOf(c.action), JobKind::sync, true, true).control, c.expected)
            << static_cast<int>(c.action);
    }
}

// The two warnings differ in attention alone, so a difference in icon or colour comes from it, and
// the button must stay the same.
TEST(WarningRowState, IconFollowsAttentionOnly) {
    const WarningRowState loud = warningRowState(warningOf(WarningAction::retry, true), std::nullopt, true, true);
    const WarningRowState quiet = warningRowState(warningOf(WarningAction::retry, false), std::nullopt, true, true);
    EXPECT_EQ(loud.icon, LineIcon::warning);
    EXPECT_EQ(loud.iconColor, Theme::warning);
    EXPECT_EQ(quiet.icon, LineIcon::info);
    EXPECT_EQ(quiet.iconColor, Theme::secondaryText);
    EXPECT_EQ(loud.control, quiet.control);
}

// The last argument tells whether the desktop has the settings page. A control that is missing and
// one that is disabled are different results here: the first leaves no button in the row.
TEST(WarningRowState, ButtonsThatDependOnTheStateAndTheDesktop) {
    // The login's row gives way to the panel's "Cancel" while it runs.
    EXPECT_FALSE(warningRowState(warningOf(WarningAction::logIn), JobKind::login, true, true).control);
    // A key warning without a provider keeps its button; the model does nothing on it.
    const auto change = warningRowState(warningOf(WarningAction::changeKey), std::nullopt, true, false).control;
    // Stops the test here if there is no control, before the next line reads through the optional.
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->enabled);
    // A settings page this desktop lacks, or a privacy warning of another kind, gets no button.
    EXPECT_FALSE(warningRowState(warningOf(WarningAction::openPrivacySettings, true, WarningKind::archiveProblem),
                                 std::nullopt, true, false)
                     .control);
    EXPECT_FALSE(
        warningRowState(warningOf(WarningAction::openNotificationSettings), std::nullopt, true, false).control);
    // Without a coordinator the job buttons are disabled even when idle.
    EXPECT_FALSE(warningRowState(warningOf(WarningAction::syncNow), std::nullopt, false, true).control->enabled);
}

// The usual start: settings that were read and a coordinator, but no snapshot, warning or job. The
// fixture is made anew for each test, so changes to the input do not carry over.
class PanelStateTest : public testing::Test {
protected:
    PanelInput input;
    void SetUp() override {
        input.hasConfig = true;
        input.hasCoordinator = true;
    }
};

// With no snapshot yet the status is shown with the "reading" dot, while the last sync is left
// out.
TEST_F(PanelStateTest, GroupsAppearOnlyWithTheirContent) {
    PanelState state = panelState(input);
    EXPECT_FALSE(state.configError);
    EXPECT_FALSE(state.warningsShown);
    EXPECT_EQ(state.dot, MenuSummary::State::reading);
    EXPECT_TRUE(state.statusShown);
    EXPECT_FALSE(state.lastSync);
    EXPECT_TRUE(state.syncEnabled);
    EXPECT_TRUE(state.archiveEnabled);

    // A warning with no button and no call for attention is still enough to bring up the group.
    input.warnings = {warningOf(WarningAction::none, false)};
    EXPECT_TRUE(panelState(input).warningsShown);
}

TEST_F(PanelStateTest, UnreadableSettings) {
    // Drops what SetUp filled in, so the error stands without settings and without a coordinator.
    input = {};
    input.configError = "The settings cannot be read: bad";
    const PanelState state = panelState(input);
    EXPECT_EQ(state.configError, "The settings cannot be read: bad");
    EXPECT_FALSE(state.syncEnabled);
    EXPECT_FALSE(state.archiveEnabled);
    EXPECT_FALSE(state.statusShown) << "no status ever comes: the error stands in its place";
}

TEST_F(PanelStateTest, TheSyncButtonAndCancelFollowTheRunningJob) {
    struct Case {
        std::optional<JobKind> running;
        bool spinner, enabled, cancel;
    };
    // Every running job disables the sync button, but only a sync spins it. The cancel here is the
    // login's own, so it stays false during a sync, whose Cancel comes with the job's progress.
    for (const Case& c : std::vector<Case>{{std::nullopt, false, true, false},
                                           {JobKind::sync, true, false, false},
                                           {JobKind::fullCheck, false, false, false},
                                           {JobKind::login, false, false, true}}) {
        input.running = c.running;
        const PanelState state = panelState(input);
        EXPECT_EQ(state.syncSpinner, c.spinner);
        EXPECT_EQ(state.syncEnabled, c.enabled);
        EXPECT_EQ(state.loginCancel, c.cancel);
    }
}

// A snapshot alone is not enough: the time of the last sync needs a run inside it.
TEST_F(PanelStateTest, LastSyncOnlyWithALastRun) {
    Snapshot status;
    status.takenAt = Timestamp(1'700'000'000, 0);
    input.snapshot = status;
    EXPECT_FALSE(panelState(input).lastSync);

    LastRunInfo run;
    run.finishedAt = Timestamp(1'700'000'000 - 60, 0);
    status.lastRun = run;
    // The input holds its own copy, so the changed snapshot has to be assigned again.
    input.snapshot = status;
    const std::optional<std::string> shown = panelState(input).lastSync;
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, PanelFormat::lastSync(run.finishedAt, status.takenAt));
    // rfind from position 0 finds the text only at the very start, so 0 means it begins with
    // "today ". The run ended a minute before the snapshot was taken.
    EXPECT_EQ(shown->rfind("today ", 0), 0u) << *shown;
}

// Only the spaces around an "of" between two numbers become no-break ones; the line may still wrap
// before the first number. "A sign of 2 things" has no number before its "of" and stays as it is.
TEST(PanelHeadline, KeepsEachCountOnOneLine) {
    // A string and not a char, since this character takes two bytes in UTF-8.
    const std::string nb = "\u00a0";
    struct Case {
        std::string headline;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"Downloading 224 of 308", "Downloading 224" + nb + "of" + nb + "308"},
        {"Transcribing 3 of 30 (part 2 of 12)",
         "Transcribing 3" + nb + "of" + nb + "30 (part 2" + nb + "of" + nb + "12)"},
        {"Up to date", "Up to date"},
        {"A sign of 2 things", "A sign of 2 things"},
    };
    for (const Case& c : cases) EXPECT_EQ(unbrokenCounts(c.headline), c.shown) << c.headline;
}

// A press is refused for half a second after the row has moved, as it may have been meant for what
// stood there before. The limit itself counts as late enough: 499 ms is refused, 500 ms is taken.
TEST(PanelRows, APressRightAfterTheRowMovedIsNotTaken) {
    using std::chrono::milliseconds;
    struct Case {
        // Empty for a row that has not moved, which takes the press at once; a failure prints it
        // as -1.
        std::optional<std::chrono::steady_clock::duration> sinceMove;
        bool taken;
    };
    const std::vector<Case> cases{
        {std::nullopt, true},       {milliseconds(0), false},  {milliseconds(120), false},
        {milliseconds(499), false}, {milliseconds(500), true}, {std::chrono::seconds(30), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowTakesPress(c.sinceMove), c.taken)
            << (c.sinceMove ? std::chrono::duration_cast<milliseconds>(*c.sinceMove).count() : -1) << " ms";
    }
}

// The states "reading" and "noSync" share the secondary text colour, so the dot alone does not
// tell them apart.
TEST(PanelDot, FiveColours) {
    EXPECT_EQ(dotColor(MenuSummary::State::reading), Theme::secondaryText);
    EXPECT_EQ(dotColor(MenuSummary::State::busy), Theme::accent);
    EXPECT_EQ(dotColor(MenuSummary::State::attention), Theme::warning);
    EXPECT_EQ(dotColor(MenuSummary::State::noSync), Theme::secondaryText);
    EXPECT_EQ(dotColor(MenuSummary::State::upToDate), Theme::success);
}

TEST(RecordingSectionState, FormsAndBar) {
    const RecordingText running{"01:05", false, std::nullopt, false};
    // The second argument says that a recording is starting. With a running text at hand the bar
    // wins over it.
    const RecordingSectionState withBoth = recordingSectionState(running, true, true, 0.5f, std::nullopt);
    ASSERT_TRUE(withBoth.bar);
    // The meter is 36 wide at full level, so 0.5 fills 18. Levels out of range are held at the
    // ends: 1.5 gives 36 and -1 gives 0.
    EXPECT_EQ(withBoth.bar->meterFill, 18);
    EXPECT_EQ(withBoth.bar->pauseTitle, "Pause");
    EXPECT_FALSE(withBoth.bar->video);
    EXPECT_TRUE(withBoth.bar->buttonsEnabled);
    EXPECT_EQ(withBoth.bar->dotOpacity, 1);

    EXPECT_EQ(recordingSectionState(running, false, true, 1.5f, std::nullopt).bar->meterFill, 36);
    EXPECT_EQ(recordingSectionState(running, false, true, -1.0f, std::nullopt).bar->meterFill, 0);

    // Pausing dims the dot and the time and turns the button into "Resume"; the video's note is
    // passed on unchanged.
    const RecordingText paused{"01:05", true, "Window", false};
    const RecordingBarState pausedBar = *recordingSectionState(paused, false, true, 0, std::nullopt).bar;
    EXPECT_EQ(pausedBar.dotOpacity, 0.4);
    EXPECT_TRUE(pausedBar.timeDimmed);
    EXPECT_TRUE(pausedBar.resumes);
    EXPECT_EQ(pausedBar.pauseTitle, "Resume");
    EXPECT_EQ(pausedBar.video, "Window");

    // The last field marks a recording that has ended and is being saved: the bar stays with its
    // time and note, but its buttons are disabled.
    const RecordingText ended{"01:06", false, "Video ended", true};
    const RecordingBarState saving = *recordingSectionState(ended, false, true, 0.2f, "Disk full").bar;
    EXPECT_FALSE(saving.buttonsEnabled);
    EXPECT_EQ(saving.video, "Video ended");
    EXPECT_EQ(saving.time, "01:06");

    // No text yet but a start under way: the controls show "Starting" in place of the bar.
    const RecordingSectionState starting = recordingSectionState(std::nullopt, true, true, 0, std::nullopt);
    EXPECT_FALSE(starting.bar);
    EXPECT_TRUE(std::holds_alternative<RecordingControls::Starting>(starting.controls.value));

    // The third argument reaches the Start control as its flag, here false. The message is kept
    // although there is no bar, so a refused start can still be explained.
    const RecordingSectionState idle = recordingSectionState(std::nullopt, false, false, 0, "Refused");
    EXPECT_EQ(idle.controls.value, (RecordingControls{RecordingControls::Start{false}}.value));
    EXPECT_EQ(idle.message, "Refused");
}

// Comparing the vectors checks the order as well as the content.
TEST(RecordingSectionState, VideoMenuHoldsScreenThenWindow) {
    EXPECT_EQ(videoModes(), (std::vector<RecordingMode>{RecordingMode::screen, RecordingMode::window}));
}

}  // namespace
}  // namespace ruvel
