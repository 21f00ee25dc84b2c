/*
 * Checks how SyncPlanner::plan turns a remote listing, an archive map, a full flag, a set of
 * deleted ids and a trash flag into a SyncPlan. The helpers build both sides in memory around one
 * base time, so listed(id, n) and archived(id, n) agree until a test changes one of them.
 * Comparing whole action lists checks their order along with their content. Removals are guarded
 * twice: an empty listing removes nothing, and the trash needs a recognised account and few enough
 * losses.
 */
#include <gtest/gtest.h>

#include "Sync/SyncPlan.h"

namespace ruvel {
namespace {

using Kind = SyncAction::Kind;

const Timestamp base(1'700'000'000, 0);

// The defaults, offset 0 s and 60'000 ms, repeat what archived() stores, so listed("r") against
// archived("r") plans a skip.
RecordingSummary listed(const std::string& id, std::int64_t startOffset = 0, std::uint64_t duration = 60'000) {
    return {id, "Recording " + id, Timestamp(base.seconds() + startOffset, 0), duration, std::nullopt};
}

// An archived recording from Plaud with intact audio, matching listed(id, startOffset).
LocalRecording archived(const std::string& id, std::int64_t startOffset = 0) {
    LocalRecording local;
    local.dir = "/archive/" + id;
    local.manifest = Manifest::fresh(id, "Recording " + id, Timestamp(base.seconds() + startOffset, 0), 60'000, base);
    // Without an audio entry the plan would be a check for noAudio, which hides the other
    // differences.
    local.manifest.audio = AudioEntry{"audio.ogg", 10, std::nullopt, "00"};
    return local;
}

// Keys the map by manifest id. emplace keeps the first of two recordings with the same id, so a
// test must pass distinct ids.
std::map<std::string, LocalRecording> archiveOf(std::vector<LocalRecording> recordings) {
    std::map<std::string, LocalRecording> local;
    for (auto& recording : recordings) local.emplace(recording.manifest.id.str(), std::move(recording));
    return local;
}

// `n` archived recordings "a00".."a<n-1>", one second apart.
std::vector<LocalRecording> manyArchived(int n) {
    std::vector<LocalRecording> all;
    // The zero pad keeps text order equal to start order for up to 100 recordings: "a09" sorts
    // before "a10". The index is also the start offset, so listed(id, i) matches entry i.
    for (int i = 0; i < n; ++i) all.push_back(archived((i < 10 ? "a0" : "a") + std::to_string(i), i));
    return all;
}

// A marked recording that is listed again gets its mark cleared; one that is still absent gets no
// further action.
LocalRecording withMark(LocalRecording local) {
    local.manifest.removedFromCloudAt = base;
    return local;
}

// archived() leaves the origin unset, which is what makes a recording count as Plaud's. Setting it
// takes the recording out of checks, removals and account recognition.
LocalRecording recordedHere(LocalRecording local) {
    local.manifest.origin = CanonicalText("local");
    return local;
}

// Where several differences apply at once, only the first in precedence is reported: with the
// audio gone, the start 5 s later and a duration of 1 ms, the answer is noAudio alone.
TEST(SyncPlanner, ReasonsFollowTheirPrecedence) {
    struct Case {
        const char* name;
        std::function<void(LocalRecording&)> change;
        RecordingSummary remote;
        bool full;
        std::optional<CheckReason> reason;
    };
    const std::vector<Case> cases{
        {"unchanged", [](LocalRecording&) {}, listed("r"), false, std::nullopt},
        {"unchanged in a full check", [](LocalRecording&) {}, listed("r"), true, CheckReason::full},
        {"no audio beats a changed duration and start", [](LocalRecording& l) { l.manifest.audio.reset(); },
         listed("r", 5, 1), false, CheckReason::noAudio},
        {"files missing beats a changed duration", [](LocalRecording& l) { l.filesMissing = true; }, listed("r", 0, 1),
         false, CheckReason::filesMissing},
        {"a duration 1 ms longer", [](LocalRecording&) {}, listed("r", 0, 60'001), false, CheckReason::durationChanged},
        {"duration beats start", [](LocalRecording&) {}, listed("r", 9, 59'999), false, CheckReason::durationChanged},
        {"start differing only in nanoseconds",
         [](LocalRecording& l) { l.manifest.startAt = Timestamp(base.seconds(), 1); }, listed("r"), false,
         CheckReason::startChanged},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a change made by one cannot reach the next.
        LocalRecording local = archived("r");
        c.change(local);
        SyncPlan plan = SyncPlanner::plan({c.remote}, archiveOf({local}), c.full, {}, false);
        std::vector<SyncAction> expected{c.reason ? SyncAction::check("r", *c.reason) : SyncAction::skip("r")};
        EXPECT_EQ(plan.actions, expected) << c.name;
    }
}

TEST(SyncPlanner, OrdersListedRecordingsByStartKeepingListOrderForEqualTimes) {
    // "b" is archived with a mark and matches its listing, so it gives two actions, the mark
    // cleared before the skip. Five listings thus make six actions: starts 0, 1, 1, 2, 9 give
    // early, x, y, b twice, late.
    auto local = archiveOf({withMark(archived("b", 2))});
    SyncPlan plan =
        SyncPlanner::plan({listed("late", 9), listed("b", 2), listed("x", 1), listed("y", 1), listed("early", 0)},
                          local, false, {}, false);
    std::vector<SyncAction> expected{SyncAction::download("early"), SyncAction::download("x"),
                                     SyncAction::download("y"),     SyncAction::clearRemoved("b"),
                                     SyncAction::skip("b"),         SyncAction::download("late")};
    EXPECT_EQ(plan.actions, expected);
    EXPECT_FALSE(plan.suppressedRemovals);
    EXPECT_EQ(plan.counts(), (std::map<std::string, std::int64_t>{{"download", 4}, {"clear_removed", 1}, {"skip", 1}}));
}

TEST(SyncPlanner, EmptyListingsNeverMarkAnythingRemoved) {
    const std::set<std::string> deleted{"a00", "gone", "listed"};
    SyncPlan suppressed = SyncPlanner::plan({}, archiveOf(manyArchived(3)), false, deleted, true);
    // Only "a00" is forgotten, because it is archived again. "gone" and "listed" stay remembered,
    // since an empty listing does not count as proof that they are no longer listed.
    EXPECT_EQ(suppressed, (SyncPlan{{}, true, {"a00"}, 0}));
    EXPECT_TRUE(suppressed.counts().empty());

    // With an empty archive there is no removal to suppress, so the plan equals a default one.
    EXPECT_EQ(SyncPlanner::plan({}, {}, false, deleted, true), (SyncPlan{}));
    // Only recordings made here: nothing from Plaud is at stake.
    EXPECT_FALSE(SyncPlanner::plan({}, archiveOf({recordedHere(archived("l"))}), false, {}, true).suppressedRemovals);
}

TEST(SyncPlanner, DeletedRecordingsAreNotFetchedAgainAndForgottenWhenGone) {
    // "listed" is in the listing but not in the archive, which would otherwise mean a download;
    // its place in the deleted set prevents that.
    SyncPlan plan = SyncPlanner::plan({listed("listed"), listed("a00")}, archiveOf(manyArchived(1)), false,
                                      {"listed", "a00", "unlisted"}, false);
    EXPECT_EQ(plan.actions, (std::vector<SyncAction>{SyncAction::skip("a00")}));
    // Archived again, or no longer listed; a listed, unarchived id stays.
    EXPECT_EQ(plan.forgetDeleted, (std::set<std::string>{"a00", "unlisted"}));
}

TEST(SyncPlanner, VanishedRecordingsGoToTheTrashOnlyWhenFewVanishFromARecognisedAccount) {
    struct Case {
        const char* name;
        int archivedCount;
        int stillListed;  // the first ones stay listed
        bool trash;
        Kind kind;
        // Counts recordings that were only marked although the trash was asked for; with the trash
        // off it stays 0.
        std::int64_t heldBack;
    };
    // The cases pin both limits: 5 losses pass even at 5 of 6, while with 6 the share decides. 6
    // of 24 is exactly a quarter and passes; 6 of 23 is about 26% and is only marked.
    const std::vector<Case> cases{
        {"5 of 6 gone", 6, 1, true, Kind::trashRemoved, 0},
        {"6 of 24 is not too many", 24, 18, true, Kind::trashRemoved, 0},
        {"6 of 23 is too many", 23, 17, true, Kind::markRemoved, 6},
        {"trash off", 6, 1, false, Kind::markRemoved, 0},
        {"trash off, too many", 23, 17, false, Kind::markRemoved, 0},
    };
    for (const auto& c : cases) {
        auto all = manyArchived(c.archivedCount);
        std::vector<RecordingSummary> remote;
        for (int i = 0; i < c.stillListed; ++i)
            remote.push_back(listed(all[static_cast<std::size_t>(i)].manifest.id, i));
        SyncPlan plan = SyncPlanner::plan(remote, archiveOf(all), false, {}, c.trash);
        const auto gone = c.archivedCount - c.stillListed;
        // Must stop the test here, because the loop below would index past the end of a shorter
        // plan.
        ASSERT_EQ(plan.actions.size(), static_cast<std::size_t>(c.archivedCount)) << c.name;
        for (int i = 0; i < gone; ++i) {
            // The listed recordings come first with one action each, so the gone ones begin at
            // index stillListed, in start order.
            const SyncAction& action = plan.actions[static_cast<std::size_t>(c.stillListed + i)];
            EXPECT_EQ(action.kind, c.kind) << c.name;
            EXPECT_EQ(action.id, all[static_cast<std::size_t>(c.stillListed + i)].manifest.id.str()) << c.name;
        }
        EXPECT_EQ(plan.trashHeldBack, c.heldBack) << c.name;
    }
}

// A single loss is within the limits, so the count is not why it is only marked: no listed id is
// in the archive, and that alone withholds the trash.
TEST(SyncPlanner, AnotherAccountOnlyMarksEvenASingleRecording) {
    SyncPlan plan = SyncPlanner::plan({listed("other")}, archiveOf(manyArchived(1)), false, {}, true);
    EXPECT_EQ(plan.actions, (std::vector<SyncAction>{SyncAction::download("other"), SyncAction::markRemoved("a00")}));
    EXPECT_EQ(plan.trashHeldBack, 1);
}

TEST(SyncPlanner, MarkedAndRecordedHereRecordingsStayOutOfRemovals) {
    // Six recorded here would make 5 gone of 11 a small share; they must not count.
    auto all = manyArchived(1);
    for (int i = 0; i < 6; ++i) all.push_back(recordedHere(archived("local-" + std::to_string(i))));
    for (int i = 0; i < 6; ++i) all.push_back(archived("g" + std::to_string(i), 100 + i));
    all.push_back(withMark(archived("marked")));
    SyncPlan plan = SyncPlanner::plan({listed("a00")}, archiveOf(all), false, {}, true);
    // 6 gone of 8 from Plaud: too many, so only marked; the marked one gets nothing.
    std::vector<SyncAction> expected{SyncAction::skip("a00")};
    for (int i = 0; i < 6; ++i) expected.push_back(SyncAction::markRemoved("g" + std::to_string(i)));
    EXPECT_EQ(plan.actions, expected);
    EXPECT_EQ(plan.trashHeldBack, 6);

    // A recording made here that is listed under its id is still not checked.
    EXPECT_EQ(
        SyncPlanner::plan({listed("local-0")}, archiveOf({recordedHere(archived("local-0"))}), true, {}, true).actions,
        (std::vector<SyncAction>{SyncAction::download("local-0")}));
    // And counts for no recognition.
    SyncPlan stranger = SyncPlanner::plan(
        {listed("local-0")}, archiveOf({recordedHere(archived("local-0")), archived("p")}), false, {}, true);
    // One loss would be few enough for the trash, so a mark here shows that the archived "local-0"
    // did not make the account recognised.
    EXPECT_EQ(stranger.actions.back(), SyncAction::markRemoved("p"));
}

// "c" starts at 1 and comes before the pair at 5, where the id decides: a before b.
TEST(SyncPlanner, GoneRecordingsWithEqualStartsAreOrderedById) {
    SyncPlan plan = SyncPlanner::plan(
        {listed("keep")}, archiveOf({archived("keep"), archived("b", 5), archived("a", 5), archived("c", 1)}), false,
        {}, false);
    EXPECT_EQ(plan.actions, (std::vector<SyncAction>{SyncAction::skip("keep"), SyncAction::markRemoved("c"),
                                                     SyncAction::markRemoved("a"), SyncAction::markRemoved("b")}));
}

// The planner leaves out recordings made here by itself, so filtering them beforehand must not
// change the plan.
TEST(SyncPlanner, FromPlaudKeepsOnlyRecordingsWithoutOrigin) {
    auto all = archiveOf({archived("p"), recordedHere(archived("l"))});
    EXPECT_EQ(SyncPlanner::fromPlaud(all), archiveOf({archived("p")}));
    // The whole scan and the filtered one plan alike.
    EXPECT_EQ(SyncPlanner::plan({listed("x")}, all, false, {}, true),
              SyncPlanner::plan({listed("x")}, SyncPlanner::fromPlaud(all), false, {}, true));
}

TEST(SyncPlanner, TextsAndRawValues) {
    // fromRaw takes raw values, not the readable texts: "startChanged" is found, "start time
    // changed" is not. Kinds have snake case raw values.
    EXPECT_EQ(SyncAction::check("42", CheckReason::durationChanged).description(), "check 42 (duration changed)");
    EXPECT_EQ(SyncAction::markRemoved("42").description(), "mark_removed 42");
    EXPECT_EQ(SyncAction::trashRemoved("42").description(), "trash_removed 42");
    EXPECT_EQ(description(CheckReason::filesMissing), "audio missing");
    EXPECT_EQ(checkReasonTable.fromRaw("startChanged"), CheckReason::startChanged);
    EXPECT_EQ(checkReasonTable.fromRaw("start time changed"), std::nullopt);
    EXPECT_EQ(SyncAction::kindTable.fromRaw("clear_removed"), Kind::clearRemoved);
    EXPECT_EQ(SyncAction::kindTable.fromRaw("clearRemoved"), std::nullopt);
    // The reason takes part in equality; otherwise the precedence test above would accept a wrong
    // reason.
    EXPECT_NE(SyncAction::check("1", CheckReason::full), SyncAction::check("1", CheckReason::noAudio));
}

}  // namespace
}  // namespace ruvel
