#pragma once
// The first of several arrangements that fits the width it is given: each is
// a widget, and the one shown is the first whose preferred width fits, or the
// last when none does. It asks for the first one's size and can shrink to the
// last one's; its height is the height of the one that fits.

#include <QWidget>
#include <vector>

namespace ruvel {

class FitChoice final : public QWidget {
public:
    // Takes the arrangements, at least one, in the order of preference.
    explicit FitChoice(std::vector<QWidget*> arrangements, QWidget* parent = nullptr);

    // The arrangement shown.
    QWidget* chosen() const { return arrangements_[chosen_]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::size_t fitting(int width) const;
    void choose();

    std::vector<QWidget*> arrangements_;
    std::size_t chosen_ = 0;
};

}  // namespace ruvel
