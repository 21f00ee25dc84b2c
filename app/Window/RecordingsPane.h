#pragma once
// The main window's Recordings pane: the sortable table of the model's rows
// with extended selection, its header, the footer of actions on the
// selection with the cost summary, the running pass and the notes, the
// context menu, and the two confirmations. While the model has a recording
// open, the recording's page stands in place of the list. The selection, the
// sort order and the pending requests are the pane's own, kept while the page
// shows and started afresh with a new pane. Each time the list or the page
// comes into view the pane reads the status, the list and the page again;
// each time one goes, the player pauses. The model outlives the pane.

#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Published.h"
#include "Detail/RecordingConfirmations.h"
#include "Detail/RecordingDetailView.h"
#include "Window/RecordingsPaneState.h"

class QTableView;

namespace ruvel {

class AppModel;
class DesignButton;
class JobProgressView;
class RecordingsTableModel;
class Spinner;
class ThemeLabel;
class ViewLink;

class RecordingsPane final : public QWidget {
public:
    explicit RecordingsPane(AppModel& model, QWidget* parent = nullptr);
    ~RecordingsPane() override;

    const std::set<std::string>& selection() const { return selection_; }
    const SortOrder& sortOrder() const { return sortOrder_; }
    Alert<RetranscribeRequest>& confirming() { return *confirming_; }
    Alert<DeleteRequest>& deleting() { return *deleting_; }
    QTableView& table() { return *table_; }
    // The page of the open recording; none while the list shows.
    RecordingDetailView* page() const { return page_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeFooter();
    void appear();
    void disappear();
    // The page of the open recording, or the list, in place of the other.
    void swap();
    // The table's current row at the recording's, selected when nothing is,
    // and the focus in the table.
    void focusRow(const std::string& id);
    // The new rows, the keyboard on the row it stood on, or on the one that
    // took its place when it went.
    void rowsChanged();
    // The ids of the table's rows, in the order shown.
    std::vector<std::string> shownIDs() const;
    // Shows the model's rows in the sort order and selects the selection again.
    void showRows();
    void select(std::set<std::string> ids);
    // The selected ids in the table's order.
    std::vector<std::string> selectedInTable() const;
    void openContextMenu(const QPoint& at);
    void openPrimary();
    void showState();
    RecordingsFacts facts() const;

    AppModel& model_;
    std::set<std::string> selection_;
    SortOrder sortOrder_ = initialSortOrder;
    // The table is being selected from `selection_`, not by the user.
    bool restoring_ = false;

    ViewLink* link_;
    QWidget* list_;
    RecordingDetailView* page_ = nullptr;
    Spinner* loading_;
    ThemeLabel* count_;
    DesignButton* selectUnidentified_;
    QTableView* table_;
    RecordingsTableModel* rows_;
    ThemeLabel* overlay_;
    ThemeLabel* summary_;
    DesignButton* open_;
    DesignButton* delete_;
    QWidget* cancel_;
    DesignButton* unqueue_;
    DesignButton* retranscribe_;
    JobProgressView* progress_;
    ThemeLabel* noteLine_;
    ThemeLabel* note_;
    ThemeLabel* message_;
    Alert<RetranscribeRequest>* confirming_;
    Alert<DeleteRequest>* deleting_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
