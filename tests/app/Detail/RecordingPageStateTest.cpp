// What the recording's page shows for the model's state, and the tracker of
// its active turn over the player.

#include <gtest/gtest.h>

#include <cmath>

#include "Detail/ActiveTurnTracker.h"
#include "Detail/RecordingPageState.h"
#include "Status/RecordingStateLabel.h"
#include "Support/FakeMediaEngine.h"
#include "Theme/PanelFormat.h"

namespace ruvel {
namespace {

// Has no title, audio or video, so each test adds the one thing it is about. The duration of
// 125,000 ms is 2 min 5 s, which the header shows as "2 min".
LocalRecordingDetail detailOf(const std::string& id) {
    LocalRecordingDetail detail;
    detail.id = id;
    detail.startAt = Timestamp(1'741'944'600, 0);
    detail.durationMs = 125'000;
    return detail;
}

// The page's own recording is "a1". A detail of "b2" counts as no detail at all: with an error the
// page shows the error, without one it goes on loading, just as when the detail is missing.
TEST(RecordingPagePhase, OnlyTheDetailOfThePagesOwnRecordingIsShown) {
    const std::optional<std::string> error = "The recording has no transcript";
    struct Case {
        std::optional<LocalRecordingDetail> detail;
        std::optional<std::string> error;
        PagePhase phase;
    } cases[] = {
        {detailOf("a1"), std::nullopt, PagePhase::loaded}, {detailOf("b2"), std::nullopt, PagePhase::loading},
        {detailOf("b2"), error, PagePhase::error},         {std::nullopt, error, PagePhase::error},
        {std::nullopt, std::nullopt, PagePhase::loading},
    };
    for (const Case& each : cases) EXPECT_EQ(pagePhase(each.detail, each.error, "a1"), each.phase);
}

TEST(RecordingPageActions, HelpTextsSayWhyAnActionWaits) {
    LocalRecordingDetail detail = detailOf("a1");
    // After the detail come the sentence that blocks transcribing, whether the settings can be
    // read, and the sentence that blocks deleting. With neither sentence and readable settings,
    // both actions are enabled and their help says what they do.
    PageActions free = pageActions(detail, std::nullopt, true, std::nullopt);
    EXPECT_EQ(free,
              (PageActions{false, true, "Transcribe this recording again", true, "Move this recording to the Trash"}));

    // The video turns the first value true. The two sentences differ on purpose, so a mix-up of
    // the help texts would show: each disabled action has to give its own reason.
    detail.video = "/archive/a1/video.mov";
    const PageActions busy = pageActions(detail, "A sync is running", true, "A sync is running. Wait.");
    EXPECT_EQ(busy, (PageActions{true, false, "A sync is running", false, "A sync is running. Wait."}));

    // No job runs here; settings that cannot be read are enough to disable deleting, with a help
    // text of their own.
    const PageActions unsettled = pageActions(detail, std::nullopt, false, std::nullopt);
    EXPECT_FALSE(unsettled.deleteEnabled);
    EXPECT_EQ(unsettled.deleteHelp, "The settings cannot be read");
}

TEST(RecordingPageHeader, TheTitleFallsBackToTheDateAndTheStateShowsOnlyForAListedRecording) {
    LocalRecordingDetail detail = detailOf("a1");
    const std::string date = PanelFormat::recordedLong(detail.startAt);
    EXPECT_EQ(pageTitle(detail), date);
    detail.title = "Budget";
    EXPECT_EQ(pageTitle(detail), "Budget");

    const TimeZone zone = TimeZone::current();
    // With no rows listed there is no state to show, which leaves the date and the duration.
    const std::vector<HeaderFact> plain{{date, Tint::secondaryText}, {"2 min", Tint::secondaryText}};
    EXPECT_EQ(pageHeader(detail, {}, std::nullopt, detail.startAt, zone).facts, plain);

    // Stands before the page's own row in the list, so taking the first row instead of the one
    // with the id "a1" would miss the failed state.
    RecordingRow other;
    other.id = "b2";
    RecordingRow listed;
    listed.id = "a1";
    listed.state = RecordingRow::State::failed;
    // The expected text comes from the same label the header is compared with, at the same time
    // and zone, so the test holds whatever the wording of a failed state is.
    const RecordingStateLabel state = RecordingStateLabel::of(listed, std::nullopt, detail.startAt, zone);
    detail.recordedHere = true;
    const std::vector<HeaderFact> facts = pageHeader(detail, {other, listed}, std::nullopt, detail.startAt, zone).facts;
    // The order is date, duration, state, and last the note that it was recorded here.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[2], (HeaderFact{state.text, Tint::danger}));
    EXPECT_EQ(facts[3].text, RecordingText::recordedHere);
}

// The second argument adds the sentence about the folder's name. A busy sentence replaces the
// whole hint, that sentence included, and turns the first value false.
TEST(RecordingPageRename, TheNoteIsTheBusySentenceOrTheHint) {
    EXPECT_EQ(renameNote(std::nullopt, true),
              (RenameNote{true, "The folder gets the same name. Leave it empty to use the generated name again."}));
    EXPECT_EQ(renameNote(std::nullopt, false), (RenameNote{true, "Leave it empty to use the generated name again."}));
    EXPECT_EQ(renameNote("A sync is running. You can save when it ends; your text is kept.", true),
              (RenameNote{false, "A sync is running. You can save when it ends; your text is kept."}));
}

// Going back needs no detail, so it works while the page is still loading. Playing needs a detail
// with audio as well, and an open editor or rename takes both keys away.
TEST(RecordingPageKeys, EscAndSpaceYieldToAnOpenEditorOrRename) {
    LocalRecordingDetail withAudio = detailOf("a1");
    withAudio.audio = "/archive/a1/audio.ogg";
    struct Case {
        bool editing;
        bool renaming;
        std::optional<LocalRecordingDetail> detail;
        bool back;
        bool play;
    } cases[] = {
        {false, false, withAudio, true, true},     {true, false, withAudio, false, false},
        {false, true, withAudio, false, false},    {false, false, detailOf("a1"), true, false},
        {false, false, std::nullopt, true, false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(backKeyActive(each.editing, each.renaming), each.back);
        EXPECT_EQ(playKeyActive(each.editing, each.renaming, each.detail), each.play);
    }
}

// The page made anew gives the keyboard to the box that had it; the turn's
// text box took it at its show even when the title's field had it.
TEST(RecordingPageFocus, TheBoxThatHadTheKeyboardHasItAgain) {
    const TurnDraft turn{2, {2, 3}, {"Hello there", 5}};
    const TypedText title{"Budget review", 13};
    // A box can take the keyboard only if its draft is still there. With a turn's draft the turn
    // takes it, unless the title had it and still has a draft. Without one, the title takes it
    // only if it had it before: a title that had it not, or a turn saved since, leaves the
    // keyboard with nobody.
    struct Case {
        const char* name;
        PageDraft draft;
        std::optional<PageField> takes;
    } cases[] = {
        {"the title alone, which had it", {std::nullopt, title, PageField::title}, PageField::title},
        {"the title alone, which had it not", {std::nullopt, title, std::nullopt}, std::nullopt},
        {"both, the title had it", {turn, title, PageField::title}, PageField::title},
        {"both, the turn had it", {turn, title, PageField::turn}, PageField::turn},
        {"both, neither had it: the turn, as an edit opened", {turn, title, std::nullopt}, PageField::turn},
        {"the turn alone", {turn, std::nullopt, PageField::turn}, PageField::turn},
        {"the title had it but was saved since: the turn", {turn, std::nullopt, PageField::title}, PageField::turn},
        {"the turn had it but was saved since: none", {std::nullopt, title, PageField::turn}, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(returningFocus(each.draft), each.takes);
    }
}

// The player runs on a fake engine, so a test moves the position by seek and reads the active turn
// straight afterwards, without waiting. The trackers are locals of the tests and so are gone
// before the player, the turns and the published value they were made with.
class ActiveTurn : public testing::Test {
protected:
    Player player{std::make_unique<test::FakeMediaEngine>(std::make_shared<test::CallLog>())};
    Published<std::optional<std::int64_t>> active;
    // Turns 0 at 2 s, 1 at 5 s, 2 at 4 s (before turn 1: never active), 3 at 9 s.
    std::vector<Transcript::Turn> turns{{0, {0, 1}, "s0", "A", 2, "a"},
                                        {1, {1, 2}, "s1", "B", 5, "b"},
                                        {2, {2, 3}, "s0", "A", 4, "c"},
                                        {3, {3, 4}, "s1", "B", 9, "d"}};
};

TEST_F(ActiveTurn, FollowsThePositionAndSkipsATurnThatStartsEarlier) {
    ActiveTurnTracker tracker(player, turns, active);
    EXPECT_EQ(active.get(), std::nullopt) << "computed once when made, before the first turn";
    // A turn starts at its exact second: 2 gives turn 0, 5 gives turn 1, 9 gives turn 3. At 4.5
    // turn 2 has begun by its own time, yet turn 0 stays. A position that is not a number gives no
    // turn, and the next proper one recovers from it.
    struct Case {
        double at;
        std::optional<std::int64_t> turn;
    } cases[] = {{1.9, std::nullopt},          {2, 0},  {4.5, 0}, {5, 1}, {8.9, 1}, {9, 3},
                 {std::nan(""), std::nullopt}, {100, 3}};
    for (const Case& each : cases) {
        player.seek(each.at);
        EXPECT_EQ(active.get(), each.turn) << each.at;
    }
}

TEST_F(ActiveTurn, WritesOnlyWhenTheTurnChangesAndNotWhenTheTurnsAlone) {
    // Placed before the tracker is made, so that its first computation has to find turn 1, begun
    // at 5 s.
    player.seek(5.5);
    ActiveTurnTracker tracker(player, turns, active);
    EXPECT_EQ(active.get(), 1);
    int writes = 0;
    const Observation counting = active.subscribe([&](const auto&) { ++writes; });
    // Runs from 5.6 s to 8.3 s, still short of turn 3 at 9 s. Ten positions within one turn must
    // not bother the observers once.
    for (int step = 0; step < 10; ++step) player.seek(5.6 + step * 0.3);
    EXPECT_EQ(writes, 0);

    // The new turn starts at 0 and would hold at the present position too, yet the value stays 1.
    // At 0.5 s the old turns would give none, so the 7 there can come only from the new ones.
    tracker.setTurns({{7, {0, 4}, "s0", "A", 0, "all"}});
    EXPECT_EQ(active.get(), 1) << "new turns wait for the next position";
    player.seek(0.5);
    EXPECT_EQ(active.get(), 7);
    EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace ruvel
