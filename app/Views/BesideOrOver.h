#pragma once
// The layout of a row of two parts: a text (a label, or a widget of labels)
// at the leading edge and its controls at the trailing edge, side by side
// while the text keeps its room there (its widest line, at most 140 px, yet
// at least its minimum width) beside the controls' preferred width. In a
// narrower row the text stands over the controls, which then start at the
// leading edge and narrow down to their minimum, so that the row asks for no
// more width than the wider of the two minimums. Side by side both are centred in the row's height, or
// the controls stand at its bottom where they must keep their place while
// the text changes its number of lines; the row's height follows its width.
// Contents margins (none unless set) inset both. A part taken out of the
// layout (its widget deleted or removed) leaves the other alone across the
// row; an item added to a layout holding both is dropped.

#include <QLayout>
#include <array>

namespace ruvel {

class BesideOrOver final : public QLayout {
public:
    struct Gaps {
        // Between the text and the controls side by side, and between the text and the controls under it.
        int beside = 16;
        int over = 8;
    };

    // Where the controls stand beside a text taller than they are.
    enum class Beside { centred, bottom };

    // Lays out `parent` (of which both parts become children).
    BesideOrOver(QWidget& parent, QWidget* text, QWidget* controls, Gaps gaps, Beside beside = Beside::centred);
    ~BesideOrOver() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Places {
        bool over = false;
        QRect text;
        QRect controls;
        int height = 0;
    };

    // Both places within `inner`, whose height is not looked at.
    Places placed(const QRect& inner) const;
    bool both() const { return parts_[0] && parts_[1]; }
    // The part still there, the text first; null when none is.
    QLayoutItem* remaining() const { return parts_[0] ? parts_[0] : parts_[1]; }

    Gaps gaps_;
    Beside beside_;
    // The text and the controls, in this order; null once taken out.
    std::array<QLayoutItem*, 2> parts_{};
};

}  // namespace ruvel
