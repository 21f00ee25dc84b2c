/*
 * Lays cards out in equal columns, with row heights taken from the tallest card. rows does the
 * arithmetic for a width, and both heightForWidth and setGeometry go through it, so the height
 * asked for and the rows placed agree. Nothing is cached: each query measures the cards again.
 */
#include "Window/CardGrid.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace ruvel {
namespace {

// The card's height at this width, never below its minimum height.
int heightAt(QLayoutItem& item, int width) {
    const int measured = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    return std::max(measured, item.minimumSize().height());
}

}  // namespace

CardGrid::CardGrid(double minimumColumnWidth, double spacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt hands each over and returns null once the list is empty, which
// ends the loop.
CardGrid::~CardGrid() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int CardGrid::columns(double width, int count) const {
    // The added spacing stands for the gap the last column lacks: width 640 with minimum 200 and
    // spacing 10 gives 650 / 210, so 3 columns. With no cards the result is still 1, which keeps
    // the divisions by it valid.
    const double fitting = std::floor((width + spacing_) / (minimumColumnWidth_ + spacing_));
    // Clamped before the conversion: a huge width must not overflow an int.
    return std::max(1, int(std::min(fitting, double(count))));
}

CardGrid::Rows CardGrid::rows(std::optional<double> width) const {
    const int n = count();
    const double offered =
        width && std::isfinite(*width) ? *width : minimumColumnWidth_ * n + spacing_ * std::max(0, n - 1);
    Rows rows;
    rows.columns = columns(offered, n);
    // The gaps come off first: 640 less two gaps of 10, over 3 columns, is about 206.67. Cards are
    // measured at 206, rounded down, so that text is not measured wider than its column.
    rows.width = (offered - spacing_ * (rows.columns - 1)) / rows.columns;
    const int measureWidth = std::max(0, int(std::floor(rows.width)));
    for (int first = 0; first < n; first += rows.columns) {
        int height = 0;
        for (int i = first; i < std::min(n, first + rows.columns); ++i) {
            height = std::max(height, heightAt(*items_[i], measureWidth));
        }
        rows.heights.push_back(height);
    }
    return rows;
}

void CardGrid::addItem(QLayoutItem* item) { items_.append(item); }

// An index out of range gives null, which is how Qt finds the end of a layout's items.
QLayoutItem* CardGrid::itemAt(int index) const { return index >= 0 && index < count() ? items_[index] : nullptr; }

QLayoutItem* CardGrid::takeAt(int index) { return index >= 0 && index < count() ? items_.takeAt(index) : nullptr; }

int CardGrid::heightForWidth(int width) const {
    const Rows grid = rows(double(width));
    // Without rows the unsigned size less one below would wrap round.
    if (grid.heights.empty()) return 0;
    return std::accumulate(grid.heights.begin(), grid.heights.end(), 0) +
           int(std::lround(spacing_ * double(grid.heights.size() - 1)));
}

QSize CardGrid::sizeHint() const {
    const Rows grid = rows(std::nullopt);
    const int width = int(std::ceil(grid.width * grid.columns));
    return {width, heightForWidth(width)};
}

// As narrow as one column of the narrowest card allows.
QSize CardGrid::minimumSize() const {
    int width = 0;
    for (QLayoutItem* item : items_) width = std::max(width, item->minimumSize().width());
    return {width, 0};
}

void CardGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Rows grid = rows(double(rect.width()));
    double y = rect.y();
    for (int i = 0; i < count(); ++i) {
        const int row = i / grid.columns;
        const int column = i % grid.columns;
        // The first card of each later row moves y down by the height of the row above and one
        // gap; y stays fractional, so rounding does not add up over the rows.
        if (column == 0 && row > 0) y += grid.heights[row - 1] + spacing_;
        const double x = rect.x() + column * (grid.width + spacing_);
        // Whole pixels, each card ending where the next column's gap begins.
        const int left = int(std::lround(x));
        const int right = int(std::lround(x + grid.width));
        items_[i]->setGeometry(QRect(left, int(std::lround(y)), right - left, grid.heights[row]));
    }
}

}  // namespace ruvel
