/*
 * Checks the rules behind the recordings list with plain values and no widgets: sorting, column
 * widths, selection, keyboard position, overlay text, footer state and context menu. Rows go in as
 * a vector in the order the core lists them, selections as identifiers, and the functions give
 * back new values, so the order between tests does not matter. Where several rules compete, as in
 * the footer or the overlay, the cases set more than one condition at once to fix which one wins.
 * Two constant row lists are shared and never changed.
 */
#include <gtest/gtest.h>

#include "Window/RecordingsPaneState.h"

namespace ruvel {
namespace {

// Builds a row from the fields these tests depend on. The start is in whole seconds and the
// duration in milliseconds, so the default of 60'000 is one minute.
RecordingRow row(std::string id, std::int64_t start, std::uint64_t durationMs = 60'000,
                 RecordingRow::State state = RecordingRow::State::none,
                 std::optional<std::int64_t> unidentified = std::nullopt) {
    RecordingRow made;
    made.id = std::move(id);
    made.startAt = Timestamp(start, 0);
    made.durationMs = durationMs;
    made.state = state;
    made.unidentified = unidentified;
    return made;
}

// sortedPositions gives indexes into the unsorted rows. Turning them into identifiers lets an
// expected order be read directly, and a position out of place shows up as a wrong letter.
std::vector<std::string> shown(const std::vector<RecordingRow>& rows, const SortOrder& order) {
    std::vector<std::string> found;
    for (std::size_t at : sortedPositions(rows, order)) found.push_back(rows[at].id);
    return found;
}

// As the core gives them: newest first, equal starts by identifier descending.
const std::vector<RecordingRow> listed{row("d", 300, 20'000), row("c", 200, 90'000), row("b", 200, 20'000),
                                       row("a", 100, 90'000)};

// b and c share the start 200, so this pair is what tests the tie: c has to stay ahead of b, as in
// the list.
TEST(RecordingsOrder, StartsNewestFirstWithEqualStartsInTheListsOrder) {
    EXPECT_EQ(shown(listed, initialSortOrder), (std::vector<std::string>{"d", "c", "b", "a"}));
}

TEST(RecordingsOrder, AClickedColumnLeadsThenReversesWithTheRestBreakingTies) {
    SortOrder order = clicked(initialSortOrder, SortColumn::duration);
    // The flag beside a column is true for ascending. A newly clicked column moves to the front
    // ascending, and the former leader stays behind it with its direction kept, here newest first.
    EXPECT_EQ(order, (SortOrder{{SortColumn::duration, true}, {SortColumn::recorded, false}}));
    // Equal durations fall back to the newest first.
    EXPECT_EQ(shown(listed, order), (std::vector<std::string>{"d", "b", "c", "a"}));
    order = clicked(order, SortColumn::duration);
    // The second click flips only the leading key. The 90'000 pair now comes first, but within
    // each pair the newer row still leads: c (200) before a (100), then d (300) before b (200).
    EXPECT_EQ(shown(listed, order), (std::vector<std::string>{"c", "a", "d", "b"}));
    // Back to "Recorded": it leads again, ascending, durations behind it.
    order = clicked(order, SortColumn::recorded);
    // The recorded column does not resume its earlier descending direction when it returns to the
    // front, while duration keeps the descending one from its second click. So b and c, tied at
    // 200, come out longest first: c with 90'000, then b with 20'000.
    EXPECT_EQ(order, (SortOrder{{SortColumn::recorded, true}, {SortColumn::duration, false}}));
    EXPECT_EQ(shown(listed, order), (std::vector<std::string>{"a", "c", "b", "d"}));
}

TEST(RecordingsColumns, NarrowInProportionToTheirRoomAndNoFurther) {
    // Each pair is the least width and the wanted width. The least widths add up to 290 and the
    // wanted ones to 610, which are the two limits the cases probe.
    const std::vector<ColumnWidth> columns{{120, 200}, {100, 280}, {70, 130}};
    struct Case {
        int available;
        std::vector<int> widths;
    };
    // At 700 the spare 90 is left unused rather than widening a column. At 590 the room totals
    // 320, so the shares of the missing 20 are 5, 11.25 and 3.75, rounded to 5, 11 and 4, which
    // still add up to 20. At 0 the columns stop at their least widths even though they no longer
    // fit.
    for (const Case& c : {Case{700, {200, 280, 130}}, Case{610, {200, 280, 130}},
                          // 20 short: 80, 180 and 60 of room give up 5, 11 and 4.
                          Case{590, {195, 269, 126}}, Case{290, {120, 100, 70}}, Case{0, {120, 100, 70}}}) {
        const std::vector<int> widths = fittedWidths(c.available, columns);
        EXPECT_EQ(widths, c.widths) << c.available;
    }
}

TEST(RecordingsSelection, SelectedRowsFollowTheModelsOrderNotTheTables) {
    const SortOrder reversed = clicked(initialSortOrder, SortColumn::recorded);
    // Guards the premise: the table must really run the other way, or the next check could pass
    // with rows taken in table order.
    ASSERT_EQ(shown(listed, reversed).front(), "a");
    EXPECT_EQ(ids(selectedRows(listed, {"a", "d", "b"})), (std::vector<std::string>{"d", "b", "a"}));
}

TEST(RecordingsSelection, QueuedSelectionKeepsOnlySelectedQueuedRows) {
    const std::vector<RecordingRow> rows{row("q1", 3, 1, RecordingRow::State::queued),
                                         row("f", 2, 1, RecordingRow::State::failed),
                                         row("q2", 1, 1, RecordingRow::State::queued)};
    // The failed row drops out although it is selected, and the rest come in row order, not in the
    // order the selection was written.
    EXPECT_EQ(queuedSelection(rows, {"q2", "f", "q1"}), (std::vector<std::string>{"q1", "q2"}));
    EXPECT_TRUE(queuedSelection(rows, {"f"}).empty());
}

TEST(RecordingsSelection, AReloadDroppingOneOfThreeKeepsTwo) {
    // The reload lacks c, so c leaves the selection. Row b is present but was not selected, and it
    // must not slip in.
    const std::vector<RecordingRow> reloaded{listed[0], listed[2], listed[3]};
    EXPECT_EQ(prunedSelection({"d", "c", "a"}, reloaded), (std::set<std::string>{"d", "a"}));
}

// The keyboard stays on its row while that row stays, whatever else went;
// it moved to the row after a removed selected one (on C, A removed: to B).
TEST(RecordingsSelection, TheKeyboardStaysOnItsRowOrTakesTheNextWhenItWent) {
    using Ids = std::vector<std::string>;
    // One reload: where the keyboard was, what was selected, which identifiers are left, and where
    // the keyboard must land. No value in current means that no row had the keyboard, and no value
    // in lands that none gets it.
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::set<std::string> selected;
        Ids after;
        std::optional<std::string> lands;
    };
    const Ids before{"a", "b", "c", "d"};
    // The search walks the old order forward from the lost row to the first one that survives.
    // With b and c gone from a, b, c, d it passes c and lands on d. When nothing after it
    // survives, it takes the last row left. Without a current row, the first selected one in the
    // old order stands in for it: of b and d that is b, which is gone, so c follows.
    const std::vector<Case> cases{
        {"its row gone: the next", "b", {"b"}, {"a", "c", "d"}, "c"},
        {"the first gone: the new first", "a", {"a"}, {"b", "c", "d"}, "b"},
        {"the last gone: the new last", "d", {"d"}, {"a", "b", "c"}, "c"},
        {"the rows after it gone too: the last left", "c", {"c"}, {"a", "b"}, "b"},
        {"two together gone: after both", "b", {"b", "c"}, {"a", "d"}, "d"},
        {"on c, the selected a gone: stays on c", "c", {"a"}, {"b", "c", "d"}, "c"},
        {"on c, an unselected row before it gone: stays", "c", {}, {"b", "c", "d"}, "c"},
        {"on d, a and b gone: stays", "d", {"a", "b"}, {"c", "d"}, "d"},
        {"nothing gone: stays", "b", {"b"}, {"a", "b", "c", "d"}, "b"},
        {"its row moved in a new order: stays", "b", {}, {"d", "c", "b", "a"}, "b"},
        {"a row came before it: stays", "c", {"c"}, {"new", "a", "b", "c", "d"}, "c"},
        {"no current: the first selected gone, the next", std::nullopt, {"d", "b"}, {"a", "c"}, "c"},
        {"no current, the selection stays: its first", std::nullopt, {"c", "d"}, {"a", "c", "d"}, "c"},
        {"no current and nothing selected: none", std::nullopt, {}, {"a", "c", "d"}, std::nullopt},
        {"every row gone: none", "b", {"a", "b", "c", "d"}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyboardRow(before, c.current, c.selected, c.after), c.lands);
    }
}

TEST(RecordingsSelection, UnidentifiedSpeakersCountOnlyAbove0) {
    const std::vector<RecordingRow> rows{row("none", 3, 1, RecordingRow::State::none, std::nullopt),
                                         row("zero", 2, 1, RecordingRow::State::none, 0),
                                         row("two", 1, 1, RecordingRow::State::none, 2)};
    // An absent count and a count of 0 are treated alike. Only the row with 2 speakers is picked.
    EXPECT_EQ(unidentifiedSelection(rows), (std::set<std::string>{"two"}));
    EXPECT_TRUE(unidentifiedSelection({rows[0], rows[1]}).empty());
}

TEST(RecordingsSelection, DisabledReasonPrefersTheModels) {
    // No value means that the button may be used. A reason from the model comes first, even when
    // the selection is empty too, because selecting rows would not help then.
    EXPECT_EQ(disabledReason(std::nullopt, {}), "Select the recordings to transcribe again");
    EXPECT_EQ(disabledReason(std::nullopt, {"a"}), std::nullopt);
    EXPECT_EQ(disabledReason("Transcription is off in Settings", {}), "Transcription is off in Settings");
}

TEST(RecordingsOverlay, SaysWhyTheTableIsEmpty) {
    struct Case {
        bool coordinator, unreadable, empty, loading;
        std::optional<std::string> text;
    };
    // An unreadable archive wins over loading, so the message does not blink away during a reload.
    // An empty list that is still loading gives no text, since rows may yet come, and a list with
    // rows needs none.
    for (const Case& c : {Case{true, true, true, false, "The archive cannot be read"},
                          Case{true, true, true, true, "The archive cannot be read"},
                          Case{true, false, true, false, "No transcribed recordings"},
                          Case{true, false, true, true, std::nullopt}, Case{true, false, false, false, std::nullopt},
                          // Without settings no load ever comes: the list is not empty, it is not known.
                          Case{false, false, true, false, "The archive cannot be read"}}) {
        EXPECT_EQ(overlayText(c.coordinator, c.unreadable, c.empty, c.loading), c.text)
            << c.coordinator << c.unreadable << c.empty << c.loading;
    }
    // Zero gives no text at all, rather than "0 transcribed recordings".
    EXPECT_EQ(countText(0), std::nullopt);
    EXPECT_EQ(countText(1), "1 transcribed recording");
    EXPECT_EQ(countText(12), "12 transcribed recordings");
}

// One queued row and one plain row, so a test picks by identifier whether its selection can leave
// the queue.
const std::vector<RecordingRow> footerRows{row("q", 2, 1, RecordingRow::State::queued), row("n", 1)};

TEST(RecordingsFooterTable, DeleteSaysWhyItIsDisabled) {
    struct Case {
        const char* name;
        RecordingsFacts facts;
        bool enabled;
        std::string help;
    };
    // Without a coordinator, the delete help borrows the reason given for transcribing again.
    RecordingsFacts none;
    none.coordinator = false;
    none.retranscribeUnavailableReason = "The settings cannot be read";
    RecordingsFacts busy;
    busy.running = JobKind::sync;
    busy.deleteBusy = "A sync is running. You can delete when it ends.";
    // The plain row n is selected in each case, so a disabled button here can come only from the
    // facts and not from an empty selection.
    for (const Case& c : {Case{"no coordinator", none, false, "The settings cannot be read"},
                          Case{"a job runs", busy, false, "A sync is running. You can delete when it ends."},
                          Case{"free", RecordingsFacts{}, true, "Move the selected recordings to the Trash"}}) {
        const RecordingsFooter footer = recordingsFooter(c.facts, footerRows, {"n"});
        EXPECT_EQ(footer.deleteEnabled, c.enabled) << c.name;
        EXPECT_EQ(footer.deleteHelp, c.help) << c.name;
    }
    EXPECT_FALSE(recordingsFooter(RecordingsFacts{}, footerRows, {}).deleteEnabled);
}

TEST(RecordingsFooterTable, OpenAndRemoveFromQueueNeedTheirSelection) {
    RecordingsFacts busy;
    busy.running = JobKind::sync;
    RecordingsFacts none;
    none.coordinator = false;
    // Leaving the queue takes a queued row in the selection, a coordinator and no running job. The
    // four checks break one condition at a time.
    EXPECT_TRUE(recordingsFooter({}, footerRows, {"q"}).unqueueEnabled);
    EXPECT_FALSE(recordingsFooter({}, footerRows, {"n"}).unqueueEnabled);
    EXPECT_FALSE(recordingsFooter(busy, footerRows, {"q"}).unqueueEnabled);
    EXPECT_FALSE(recordingsFooter(none, footerRows, {"q"}).unqueueEnabled);
    EXPECT_TRUE(recordingsFooter({}, footerRows, {"q"}).openEnabled);
    // Opening takes exactly one row: two are refused just like none.
    EXPECT_FALSE(recordingsFooter({}, footerRows, {"q", "n"}).openEnabled);
    EXPECT_FALSE(recordingsFooter({}, footerRows, {}).openEnabled);
}

TEST(RecordingsFooterTable, TheNoteLineShowsTheReasonUnlessAPassShowsItsProgress) {
    RecordingsFacts free;
    const RecordingsFooter empty = recordingsFooter(free, footerRows, {});
    EXPECT_FALSE(empty.retranscribeEnabled);
    EXPECT_EQ(empty.noteLine, "Select the recordings to transcribe again");
    EXPECT_FALSE(empty.cancelShown);

    const RecordingsFooter chosen = recordingsFooter(free, footerRows, {"n"});
    EXPECT_TRUE(chosen.retranscribeEnabled);
    EXPECT_EQ(chosen.noteLine, std::nullopt);

    RecordingsFacts offInSettings;
    offInSettings.retranscribeUnavailableReason = "Transcription is off in Settings";
    // Nothing is selected here either, yet the model's reason replaces the hint to select
    // something.
    EXPECT_EQ(recordingsFooter(offInSettings, footerRows, {}).noteLine, "Transcription is off in Settings");

    RecordingsFacts syncing;
    syncing.running = JobKind::sync;
    syncing.retranscribeUnavailableReason = "Another job is running";
    EXPECT_EQ(recordingsFooter(syncing, footerRows, {"n"}).noteLine, "Another job is running");
    // Progress of a pass takes the place of the note line, but it only hides the reason: the
    // button stays disabled.
    syncing.passProgress = true;
    const RecordingsFooter passing = recordingsFooter(syncing, footerRows, {"n"});
    EXPECT_EQ(passing.noteLine, std::nullopt);
    EXPECT_FALSE(passing.retranscribeEnabled);
}

TEST(RecordingsFooterTable, ARetranscribeShowsCancelAndTheLeftoverNote) {
    RecordingsFacts retranscribing;
    retranscribing.running = JobKind::retranscribe;
    retranscribing.passProgress = true;
    retranscribing.retranscribeUnavailableReason = "Another job is running";
    retranscribing.retranscribeNote = "2 recordings stay queued";
    retranscribing.message = "The upload failed";
    // For a sync the same pass progress would empty the note line. A retranscribe fills it with
    // what Cancel does instead, and holds the leftover note back until it ends. The message is
    // independent of both and stays.
    const RecordingsFooter footer = recordingsFooter(retranscribing, footerRows, {"q"});
    EXPECT_TRUE(footer.cancelShown);
    EXPECT_TRUE(footer.noteLineWraps);
    ASSERT_TRUE(footer.noteLine);
    EXPECT_TRUE(footer.noteLine->starts_with("Cancel stops after the current upload"));
    EXPECT_EQ(footer.note, std::nullopt);
    EXPECT_EQ(footer.message, "The upload failed");

    RecordingsFacts after;
    // With no job running any more, the same leftover note is shown.
    after.retranscribeNote = "2 recordings stay queued";
    EXPECT_EQ(recordingsFooter(after, footerRows, {}).note, "2 recordings stay queued");
}

TEST(RecordingsMenu, EntriesFollowTheIdsItActsOn) {
    using Action = ContextEntry::Action;
    // Opening is offered for a single row only, so with two identifiers the entry is left out, not
    // disabled.
    EXPECT_EQ(contextMenu({"a"}, {}),
              (std::vector<ContextEntry>{{Action::open, "Open", true}, {Action::remove, "Delete\u2026", true}}));
    EXPECT_EQ(contextMenu({"a", "b"}, {}), (std::vector<ContextEntry>{{Action::remove, "Delete\u2026", true}}));
    EXPECT_TRUE(contextMenu({}, {}).empty());
    RecordingsFacts none;
    none.coordinator = false;
    RecordingsFacts busy;
    busy.deleteBusy = "A sync is running. You can delete when it ends.";
    // Delete is the last entry, which is why back() reaches it. Here it stays in the menu,
    // disabled.
    EXPECT_FALSE(contextMenu({"a"}, none).back().enabled);
    EXPECT_FALSE(contextMenu({"a"}, busy).back().enabled);
}

TEST(RecordingsMenu, ActsOnTheSelectionOnlyWhenOpenedOnIt) {
    // A menu opened on a selected row acts on the whole selection. Opened on another row it acts
    // on that row alone, and on empty space on nothing.
    EXPECT_EQ(menuTarget("b", {"a", "b"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(menuTarget("c", {"a", "b"}), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(menuTarget(std::nullopt, {"a", "b"}).empty());
    // The primary action needs one unambiguous row, so two selected rows give no target, the same
    // as none.
    EXPECT_EQ(primaryTarget({"a"}), "a");
    EXPECT_EQ(primaryTarget({"a", "b"}), std::nullopt);
    EXPECT_EQ(primaryTarget({}), std::nullopt);
}

}  // namespace
}  // namespace ruvel
