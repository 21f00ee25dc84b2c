/*
 * Breaks a list of sizes into rows with arrange() and sums them with flowSize(), both free of
 * widgets; the layout feeds them its items' hints. Size queries and placement go through the same
 * arrange(), so the height given for a width is that of the rows later placed. Nothing is cached:
 * each query measures the items again.
 */
#include "Detail/ChipFlow.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ruvel {

std::vector<ChipRow> arrange(const std::vector<ChipSize>& sizes, double width, double spacing) {
    std::vector<ChipRow> rows;
    ChipRow row;
    for (int index = 0; index < int(sizes.size()); ++index) {
        const ChipSize& size = sizes[std::size_t(index)];
        // Only an item wider than the whole width is narrowed, and it sits alone.
        const double own = size.least && size.width > width ? std::max(*size.least, width) : size.width;
        // With width 100 and spacing 10, items of 60, 30 and 20 give 60, then 100, which still
        // fits, then 130, so the 20 starts a new row.
        double candidate = row.indices.empty() ? own : row.width + spacing + own;
        // An empty row takes its first item whatever its width; otherwise an oversized item would
        // push an empty row first.
        if (candidate > width && !row.indices.empty()) {
            rows.push_back(std::exchange(row, {}));
            candidate = own;
        }
        row.indices.push_back(index);
        row.width = candidate;
        row.height = std::max(row.height, size.height);
    }
    if (!row.indices.empty()) rows.push_back(std::move(row));
    return rows;
}

ChipSize flowSize(const std::vector<ChipRow>& rows, double spacing) {
    if (rows.empty()) return {};
    // One gap fewer than rows: heights 20 and 30 with spacing 5 make 55. The early return keeps
    // the unsigned subtraction from wrapping.
    ChipSize size{0, spacing * double(rows.size() - 1)};
    for (const ChipRow& row : rows) {
        size.width = std::max(size.width, row.width);
        size.height += row.height;
    }
    return size;
}

ChipFlow::ChipFlow(double spacing, QWidget* parent) : ChipFlow(spacing, spacing, parent) {}

ChipFlow::ChipFlow(double spacing, double rowSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt() returns null once none is left, which ends the loop.
ChipFlow::~ChipFlow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ChipFlow::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* ChipFlow::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem* ChipFlow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<ChipSize> ChipFlow::sizes() const {
    std::vector<ChipSize> sizes;
    for (const QLayoutItem* item : items_) {
        // Hidden items take no room. setGeometry() must skip the same ones, since row indices
        // count only these.
        if (item->isEmpty()) continue;
        const QSize ideal = item->sizeHint();
        const int least = item->minimumSize().width();
        sizes.push_back({double(ideal.width()), double(ideal.height()),
                         least < ideal.width() ? std::optional<double>(least) : std::nullopt});
    }
    return sizes;
}

QSize ChipFlow::flowAt(double width) const {
    const ChipSize size = flowSize(arrange(sizes(), width, spacing_), rowSpacing_);
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(size.width)), int(std::ceil(size.height))).grownBy(margins);
}

// No row is wider than infinity, so nothing wraps or narrows.
QSize ChipFlow::sizeHint() const { return flowAt(std::numeric_limits<double>::infinity()); }

// As narrow as the widest item can be; the height follows the width given.
QSize ChipFlow::minimumSize() const { return {flowAt(0).width(), sizeHint().height()}; }

int ChipFlow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return flowAt(width - margins.left() - margins.right()).height();
}

void ChipFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) shown.push_back(item);
    }
    double y = area.y();
    for (const ChipRow& row : arrange(sizes(), area.width(), spacing_)) {
        double x = area.x();
        for (int index : row.indices) {
            QLayoutItem* item = shown[std::size_t(index)];
            const QSize ideal = item->sizeHint();
            // Only a lone item can have been narrowed, and then the row's width is its own.
            const int width = row.indices.size() == 1 ? int(std::lround(row.width)) : ideal.width();
            item->setGeometry(QRect(int(std::lround(x)), int(std::lround(y + (row.height - ideal.height()) / 2)),
                                    width, ideal.height()));
            x += width + spacing_;
        }
        y += row.height + rowSpacing_;
    }
}

}  // namespace ruvel
