#pragma once
// What the Recordings pane shows for the model's state and its own view
// state (the selection and the sort order): the table's order, the selected
// rows, the overlay over the table, the header's count, the footer's
// buttons, lines and help texts, and the context menu. Pure and Qt-free;
// nothing fails.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/JobKind.h"
#include "Status/RecordingRow.h"

namespace ruvel {

// The two columns a click on the header sorts by.
enum class SortColumn { recorded, duration };

struct SortKey {
    SortColumn column;
    bool ascending;

    bool operator==(const SortKey&) const = default;
};

// The leading key first; later keys break its ties.
using SortOrder = std::vector<SortKey>;

// Newest first.
inline const SortOrder initialSortOrder{{SortColumn::recorded, false}};

// Whether `a` goes before `b` under `order`; rows equal under every key keep their order.
bool sortsBefore(const RecordingRow& a, const RecordingRow& b, const SortOrder& order);
// The positions of `rows` in the order the table shows them: a stable sort.
std::vector<std::size_t> sortedPositions(const std::vector<RecordingRow>& rows, const SortOrder& order);
// A click on `column`'s header: the leading key reverses; another column
// becomes the leading key, ascending, the rest kept behind it as tie-breakers.
SortOrder clicked(SortOrder order, SortColumn column);

struct ColumnWidth {
    int minimum;
    int ideal;
};

// The widths of columns in `available` pixels: their ideal widths when those
// fit, else each narrowed in proportion to its room above its minimum, never below it.
std::vector<int> fittedWidths(int available, const std::vector<ColumnWidth>& columns);

// The rows of `rows` (in that order, not the table's) whose id is selected.
std::vector<RecordingRow> selectedRows(const std::vector<RecordingRow>& rows, const std::set<std::string>& selection);
std::vector<std::string> ids(const std::vector<RecordingRow>& rows);
// The ids of the selected rows queued to be transcribed again, in the rows' order.
std::vector<std::string> queuedSelection(const std::vector<RecordingRow>& rows, const std::set<std::string>& selection);
// The selection after the rows changed: ids of rows gone drop out.
std::set<std::string> prunedSelection(const std::set<std::string>& selection, const std::vector<RecordingRow>& rows);
// The row the keyboard stands on once the rows changed from `before` to
// `after`, both in the order shown. It stood on `current`, else on the first
// row of `before` in `selection`, else on none. That row when it stayed,
// wherever it is now; when it went (moved to the Trash), the first row after
// it in `before` still there, else the last row left. None when it stood on
// none or no row is left.
std::optional<std::string> keyboardRow(const std::vector<std::string>& before,
                                       const std::optional<std::string>& current,
                                       const std::set<std::string>& selection, const std::vector<std::string>& after);
// The row has speakers not yet named: a count above 0.
bool unidentifiedSpeakers(const RecordingRow& row);
// The rows with speakers not yet named.
std::set<std::string> unidentifiedSelection(const std::vector<RecordingRow>& rows);

// The model's reason first, then an empty selection's.
std::optional<std::string> disabledReason(const std::optional<std::string>& modelReason,
                                          const std::set<std::string>& selection);

// The text centred over the table, if any. Without settings (no coordinator)
// the archive has no folder to be read from, and never will in this run.
std::optional<std::string> overlayText(bool hasCoordinator, bool unreadable, bool empty, bool loading);
// "1 transcribed recording", "<n> transcribed recordings"; none for no rows.
std::optional<std::string> countText(std::size_t count);

// What the pane reads of the model for its footer and menu.
struct RecordingsFacts {
    bool coordinator = true;
    std::optional<JobKind> running;
    bool passProgress = false;
    std::optional<std::string> retranscribeUnavailableReason;
    // The model's explanation why deleting waits for the running job.
    std::optional<std::string> deleteBusy;
    std::optional<std::string> retranscribeNote;
    std::optional<std::string> message;
};

struct RecordingsFooter {
    bool openEnabled;
    bool deleteEnabled;
    std::string deleteHelp;
    // The spinner and "Cancel" of a running retranscribe, in place of the next two.
    bool cancelShown;
    bool unqueueEnabled;
    bool retranscribeEnabled;
    // The line under the progress; it wraps when it is the leftover note.
    std::optional<std::string> noteLine;
    bool noteLineWraps;
    std::optional<std::string> note;
    std::optional<std::string> message;

    bool operator==(const RecordingsFooter&) const = default;
};

RecordingsFooter recordingsFooter(const RecordingsFacts& facts, const std::vector<RecordingRow>& rows,
                                  const std::set<std::string>& selection);

struct ContextEntry {
    enum class Action { open, remove };

    Action action;
    std::string title;
    bool enabled;

    bool operator==(const ContextEntry&) const = default;
};

// The ids a context menu acts on: the selection (in the table's order) when
// opened on a selected row, else the row it was opened on, else none.
std::vector<std::string> menuTarget(const std::optional<std::string>& row, const std::vector<std::string>& selection);
// The entries for the ids the menu acts on; none for none.
std::vector<ContextEntry> contextMenu(const std::vector<std::string>& ids, const RecordingsFacts& facts);
// The recording a double-click or Return opens: only a single selected one.
std::optional<std::string> primaryTarget(const std::vector<std::string>& ids);

}  // namespace ruvel
