#pragma once
// The Overview's grid of cards: as many columns of at least
// `minimumColumnWidth` as the width holds (never more than there are cards,
// never fewer than one), every card as wide as its column and as tall as the
// tallest card of its row, rows `spacing` apart and a short last row in the
// leftmost columns. Each card is measured by its own height for the column
// width. Requires minimumColumnWidth + spacing > 0.

#include <QLayout>
#include <QList>
#include <optional>
#include <vector>

namespace ruvel {

class CardGrid : public QLayout {
public:
    struct Rows {
        int columns = 1;
        double width = 0;
        std::vector<int> heights;
    };

    CardGrid(double minimumColumnWidth, double spacing, QWidget* parent = nullptr);
    ~CardGrid() override;

    // ⌊(width + spacing) ÷ (minimumColumnWidth + spacing)⌋, at most `count`, at least 1.
    int columns(double width, int count) const;
    // The columns, the column width and the row heights for `width`; with no
    // width, for all cards side by side at the minimum width.
    Rows rows(std::optional<double> width) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    double minimumColumnWidth_;
    double spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace ruvel
