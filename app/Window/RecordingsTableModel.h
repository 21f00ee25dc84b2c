#pragma once
// The rows of the Recordings table for a QTableView: the model's rows in the
// pane's sort order, five columns of text, the Speakers text as its tooltip
// and the State text coloured by its tone. Texts are made in data() for the
// rows the view asks for, so a long list costs only its visible rows. Colours
// follow the scheme of `view`, which outlives the model.

#include <QAbstractTableModel>
#include <QFont>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Base/JobProgress.h"
#include "Status/RecordingRow.h"
#include "Time/TimeZone.h"
#include "Time/Timestamp.h"
#include "Window/RecordingsPaneState.h"

class QWidget;

namespace ruvel {

class RecordingsTableModel final : public QAbstractTableModel {
public:
    enum Column { recorded, title, duration, speakers, state, columns };

    RecordingsTableModel(const QWidget& view, QObject* parent = nullptr);

    // Shows `rows` sorted by `order`; resets only when either differs from what it shows.
    void apply(const std::vector<RecordingRow>& rows, const SortOrder& order);
    // What the State column reads: the running job's step, and the time it compares retry times with.
    void setProgress(const std::optional<JobProgress>& progress, Timestamp now);

    const RecordingRow& row(int index) const { return rows_[positions_[std::size_t(index)]]; }
    // The table row showing `id`, if any.
    std::optional<int> position(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QWidget& view_;
    std::vector<RecordingRow> rows_;
    SortOrder order_;
    std::vector<std::size_t> positions_;
    std::optional<JobProgress> progress_;
    Timestamp now_;
    TimeZone zone_;
    QFont body_;
    QFont digits_;
};

}  // namespace ruvel
