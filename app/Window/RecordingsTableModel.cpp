/*
 * Turns table positions into cells for the view. apply() stores the rows and works out which of
 * them each table row shows; row(), position() and data() go through that mapping, so sorting
 * never moves the stored rows. setProgress() changes only what the State column reads and
 * refreshes that column without a reset, so a running job leaves the view's selection alone.
 */
#include "Window/RecordingsTableModel.h"

#include <QWidget>
#include <array>

#include "Status/RecordingStateLabel.h"
#include "Theme/PanelFormat.h"
#include "Theme/Theme.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

// In the order of Column, since headerData() indexes it by section.
constexpr std::array headers{"Recorded", "Name", "Duration", "Speakers", "State"};

ThemeColor toneColor(RecordingStateLabel::Tone tone) {
    switch (tone) {
    case RecordingStateLabel::Tone::normal: return Theme::secondaryText;
    case RecordingStateLabel::Tone::active: return Theme::accent;
    case RecordingStateLabel::Tone::done: return Theme::success;
    case RecordingStateLabel::Tone::danger: return Theme::danger;
    }
    // Reached only by a value outside the enumerators; without a default case a compiler can warn
    // about a tone left out above.
    return Theme::secondaryText;
}

}  // namespace

RecordingsTableModel::RecordingsTableModel(const QWidget& view, QObject* parent)
    : QAbstractTableModel(parent),
      view_(view),
      order_(initialSortOrder),
      zone_(TimeZone::current()),
      body_(Theme::body()),
      digits_(Theme::equalDigits(Theme::body())) {}

void RecordingsTableModel::apply(const std::vector<RecordingRow>& rows, const SortOrder& order) {
    // A reset makes the view drop its selection and current cell, so unchanged input must not
    // cause one.
    if (rows == rows_ && order == order_) return;
    beginResetModel();
    rows_ = rows;
    order_ = order;
    // Sorted before endResetModel(), because the view may ask for the new rows from then on.
    positions_ = sortedPositions(rows_, order_);
    endResetModel();
}

void RecordingsTableModel::setProgress(const std::optional<JobProgress>& progress, Timestamp now) {
    if (progress == progress_ && now == now_) return;
    progress_ = progress;
    now_ = now;
    // Without rows there is no valid first or last cell to name. No roles are given, so the view
    // rereads both text and colour.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, state), index(rowCount() - 1, state));
}

// A linear search in table order: with positions_ {2, 0, 1}, the id of rows_[2] gives 0.
std::optional<int> RecordingsTableModel::position(const std::string& id) const {
    for (std::size_t at = 0; at < positions_.size(); ++at) {
        if (rows_[positions_[at]].id == id) return int(at);
    }
    return std::nullopt;
}

int RecordingsTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(positions_.size());
}

int RecordingsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QVariant RecordingsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const RecordingRow& shown = row(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case recorded: return QString::fromStdString(PanelFormat::recorded(shown.startAt, zone_));
        case title: return QString::fromStdString(shown.title.value_or(""));
        case duration: return QString::fromStdString(PanelFormat::duration(shown.durationMs));
        case speakers: return QString::fromStdString(shown.speakersText());
        case state: return QString::fromStdString(RecordingStateLabel::of(shown, progress_, now_, zone_).text);
        }
        return {};
    case Qt::ToolTipRole:
        if (column == speakers) return plainToolTip(QString::fromStdString(shown.speakersText()));
        return {};
    case Qt::ForegroundRole:
        if (column == state) return toneColor(RecordingStateLabel::of(shown, progress_, now_, zone_).tone).of(view_);
        return Theme::text.of(view_);
    case Qt::FontRole: return column == recorded || column == duration ? digits_ : body_;
    default: return {};
    }
}

QVariant RecordingsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns) return {};
    return QString(headers[std::size_t(section)]);
}

}  // namespace ruvel
