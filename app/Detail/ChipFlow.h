#pragma once
// A layout that fills rows from left to right and wraps to a new row when
// the next item does not fit, `spacing` between items and between rows, or
// `rowSpacing` between rows where it is given; an item wider than the width
// sits alone on its row, narrowed to the width as far as its minimum allows
// (a chip with a long name elides it), else at its full width. Items
// keep their ideal size (sizeHint) and are centred in their row's height.
// Asked for its size without a width, it puts everything on one row; it
// places by the width of the rectangle it is given.

#include <QLayout>
#include <QList>
#include <limits>
#include <optional>
#include <vector>

namespace ruvel {

struct ChipSize {
    double width = 0;
    double height = 0;
    // The least width it can be narrowed to; none: never narrowed.
    std::optional<double> least = std::nullopt;
    bool operator==(const ChipSize&) const = default;
};

struct ChipRow {
    // Positions in the sizes given, left to right.
    std::vector<int> indices;
    // Their widths plus the spacings between them: a lone item's narrowed width.
    double width = 0;
    // The tallest of them.
    double height = 0;
    bool operator==(const ChipRow&) const = default;
};

// The rows of `sizes` within `width`.
std::vector<ChipRow> arrange(const std::vector<ChipSize>& sizes, double width, double spacing);
// The widest row by the rows' heights and the spacings between them; 0 by 0 without rows.
ChipSize flowSize(const std::vector<ChipRow>& rows, double spacing);

class ChipFlow final : public QLayout {
public:
    explicit ChipFlow(double spacing, QWidget* parent = nullptr);
    ChipFlow(double spacing, double rowSpacing, QWidget* parent = nullptr);
    ~ChipFlow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<ChipSize> sizes() const;
    QSize flowAt(double width) const;

    double spacing_;
    double rowSpacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace ruvel
