/*
 * Works out what the Recordings pane shows and allows, as free functions that keep nothing between
 * calls. The pane owns the sort order and the selection, passes them in and stores what comes
 * back. A header click goes through clicked() to a new order, which sortsBefore() compares by; a
 * changed list goes through prunedSelection() and then keyboardRow(). recordingsFooter() and
 * contextMenu() turn the same facts into enabled actions and texts.
 */
#include "Window/RecordingsPaneState.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "Shell/StatusPlaceholder.h"
#include "Status/RetranscribeConfirmation.h"

namespace ruvel {

// The first key on which the two rows differ decides; later keys only break ties. Rows equal on
// every key give false both ways, which the strict ordering of std::stable_sort requires.
bool sortsBefore(const RecordingRow& a, const RecordingRow& b, const SortOrder& order) {
    for (const SortKey& key : order) {
        const bool less = key.column == SortColumn::recorded ? a.startAt < b.startAt : a.durationMs < b.durationMs;
        const bool greater = key.column == SortColumn::recorded ? b.startAt < a.startAt : b.durationMs < a.durationMs;
        if (less || greater) return key.ascending ? less : greater;
    }
    return false;
}

// Sorts indices and leaves the rows where they are: entry i is the index in `rows` of the row to
// show at i. Durations 30, 10, 20 ascending give {1, 2, 0}. Rows that tie on every key keep their
// order in `rows`.
std::vector<std::size_t> sortedPositions(const std::vector<RecordingRow>& rows, const SortOrder& order) {
    std::vector<std::size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return sortsBefore(rows[a], rows[b], order); });
    return positions;
}

// A click on the leading column flips its direction; any other column comes to the front,
// ascending. From {recorded descending}, a click on duration gives {duration ascending, recorded
// descending}, and a second one turns only duration to descending.
SortOrder clicked(SortOrder order, SortColumn column) {
    if (!order.empty() && order.front().column == column) {
        order.front().ascending = !order.front().ascending;
        return order;
    }
    // Removed before it is inserted, so a column is not in the order twice. The keys left behind
    // keep their directions and break ties.
    std::erase_if(order, [column](const SortKey& key) { return key.column == column; });
    order.insert(order.begin(), SortKey{column, true});
    return order;
}

// Shares a lack of width among the columns in proportion to what each can give up, its ideal less
// its minimum. With {120, 200} and {100, 280} in 350 px the shortfall is 480 - 350 = 130 and the
// room 80 + 180 = 260: the columns give up 40 and 90 and become 160 and 190.
std::vector<int> fittedWidths(int available, const std::vector<ColumnWidth>& columns) {
    std::int64_t ideal = 0;
    std::int64_t room = 0;
    for (const ColumnWidth& column : columns) {
        ideal += column.ideal;
        room += column.ideal - column.minimum;
    }
    // Clamped at both ends: spare width leaves the columns at their ideals, and below the sum of
    // the minimums they stay at the minimums, wider together than `available`.
    const std::int64_t shortfall = std::min(std::max<std::int64_t>(ideal - available, 0), room);
    std::vector<int> widths;
    std::int64_t taken = 0;
    std::int64_t roomSeen = 0;
    for (const ColumnWidth& column : columns) {
        // Rounded on the running totals, so that the columns give up exactly the shortfall.
        roomSeen += column.ideal - column.minimum;
        // Without room, as when every ideal equals its minimum, the division would be by zero. At
        // the last column roomSeen equals room, so the total reaches the shortfall exactly.
        const std::int64_t upTo = room == 0 ? 0 : shortfall * roomSeen / room;
        widths.push_back(column.ideal - int(upTo - taken));
        taken = upTo;
    }
    return widths;
}

// Walks the rows, not the set, so the result has the list's order; selected ids without a row drop
// out.
std::vector<RecordingRow> selectedRows(const std::vector<RecordingRow>& rows, const std::set<std::string>& selection) {
    std::vector<RecordingRow> selected;
    for (const RecordingRow& row : rows) {
        if (selection.contains(row.id)) selected.push_back(row);
    }
    return selected;
}

std::vector<std::string> ids(const std::vector<RecordingRow>& rows) {
    std::vector<std::string> found;
    for (const RecordingRow& row : rows) found.push_back(row.id);
    return found;
}

std::vector<std::string> queuedSelection(const std::vector<RecordingRow>& rows,
                                         const std::set<std::string>& selection) {
    std::vector<std::string> queued;
    for (const RecordingRow& row : rows) {
        if (row.state == RecordingRow::State::queued && selection.contains(row.id)) queued.push_back(row.id);
    }
    return queued;
}

std::set<std::string> prunedSelection(const std::set<std::string>& selection, const std::vector<RecordingRow>& rows) {
    std::set<std::string> kept;
    for (const RecordingRow& row : rows) {
        if (selection.contains(row.id)) kept.insert(row.id);
    }
    return kept;
}

// Finds the row the keyboard goes on from after the list changed, starting at the current row or,
// without one, at the first selected row in the old order. With {a, b, c, d} before and b current,
// {a, d} after gives d, and {a} after gives a.
std::optional<std::string> keyboardRow(const std::vector<std::string>& before,
                                       const std::optional<std::string>& current,
                                       const std::set<std::string>& selection, const std::vector<std::string>& after) {
    const auto stood = current ? std::find(before.begin(), before.end(), *current)
                               : std::find_if(before.begin(), before.end(),
                                              [&](const std::string& id) { return selection.contains(id); });
    if (stood == before.end()) return std::nullopt;
    const std::set<std::string> left(after.begin(), after.end());
    if (left.contains(*stood)) return *stood;
    // Must come before the fallback below: back() on an empty vector is undefined.
    if (after.empty()) return std::nullopt;
    // Looks downwards from the row that went to the nearest one still there; when none follows,
    // the new last row is taken.
    const auto next = std::find_if(stood, before.end(), [&](const std::string& id) { return left.contains(id); });
    return next != before.end() ? *next : after.back();
}

// A row without a count is treated as having none unidentified.
bool unidentifiedSpeakers(const RecordingRow& row) { return row.unidentified.value_or(0) > 0; }

std::set<std::string> unidentifiedSelection(const std::vector<RecordingRow>& rows) {
    std::set<std::string> found;
    for (const RecordingRow& row : rows) {
        if (unidentifiedSpeakers(row)) found.insert(row.id);
    }
    return found;
}

// The model's reason comes first; the hint to select something shows only when nothing else stands
// against the job.
std::optional<std::string> disabledReason(const std::optional<std::string>& modelReason,
                                          const std::set<std::string>& selection) {
    if (modelReason) return modelReason;
    if (selection.empty()) return "Select the recordings to transcribe again";
    return std::nullopt;
}

std::optional<std::string> overlayText(bool hasCoordinator, bool unreadable, bool empty, bool loading) {
    if (!hasCoordinator || unreadable) return "The archive cannot be read";
    // An empty list that is still loading gets no text, as it may yet fill.
    if (empty && !loading) return "No transcribed recordings";
    return std::nullopt;
}

std::optional<std::string> countText(std::size_t count) {
    if (count == 0) return std::nullopt;
    if (count == 1) return "1 transcribed recording";
    return std::to_string(count) + " transcribed recordings";
}

// Derives the whole footer afresh from the facts, the rows and the selection, so no field depends
// on what the footer showed before.
RecordingsFooter recordingsFooter(const RecordingsFacts& facts, const std::vector<RecordingRow>& rows,
                                  const std::set<std::string>& selection) {
    const bool retranscribing = facts.running == JobKind::retranscribe;
    const std::optional<std::string> reason = disabledReason(facts.retranscribeUnavailableReason, selection);
    RecordingsFooter footer{};
    footer.openEnabled = selection.size() == 1;
    footer.deleteEnabled = !selection.empty() && facts.coordinator && !facts.deleteBusy;
    // deleteBusy is dereferenced only once it is known to hold a text.
    footer.deleteHelp = !facts.coordinator ? std::string(settingsUnreadable)
                        : facts.deleteBusy ? *facts.deleteBusy
                                           : "Move the selected recordings to the Trash";
    footer.cancelShown = retranscribing;
    // One queued row in the selection is enough, but a running job of any kind blocks it.
    footer.unqueueEnabled = !queuedSelection(rows, selection).empty() && !facts.running && facts.coordinator;
    footer.retranscribeEnabled = !reason;
    if (retranscribing) {
        footer.noteLine = std::string(RetranscribeConfirmation::leftoverNote);
        footer.noteLineWraps = true;
    } else if (reason && (!facts.running || !facts.passProgress)) {
        // Left out while a running job reports its pass, even though the button stays disabled.
        footer.noteLine = reason;
    }
    if (!retranscribing) footer.note = facts.retranscribeNote;
    footer.message = facts.message;
    return footer;
}

// A click inside the selection acts on all of it, one outside on that row alone: with {b, c}
// selected, b gives {b, c} and a gives {a}. Off the rows there is no target.
std::vector<std::string> menuTarget(const std::optional<std::string>& row, const std::vector<std::string>& selection) {
    if (!row) return {};
    if (std::find(selection.begin(), selection.end(), *row) != selection.end()) return selection;
    return {*row};
}

// Open is offered for exactly one id, which lets the pane take the front of the target for it. No
// ids give no entries, and then the pane opens no menu.
std::vector<ContextEntry> contextMenu(const std::vector<std::string>& ids, const RecordingsFacts& facts) {
    std::vector<ContextEntry> entries;
    if (ids.size() == 1) entries.push_back({ContextEntry::Action::open, "Open", true});
    if (!ids.empty()) {
        entries.push_back({ContextEntry::Action::remove, "Delete\u2026", facts.coordinator && !facts.deleteBusy});
    }
    return entries;
}

// None and several both give nothing, so Return or a double click opens a recording only when it
// alone is selected.
std::optional<std::string> primaryTarget(const std::vector<std::string>& ids) {
    if (ids.size() != 1) return std::nullopt;
    return ids.front();
}

}  // namespace ruvel
