#pragma once
// The building blocks the Overview's cards share. A card stacks its content
// 8 px apart inside 16 px of padding on a rounded `background` (radius 10)
// outlined in `border`, and stretches to what the grid gives it; its buttons
// sit in a row at its bottom edge.

#include <QVBoxLayout>
#include <QWidget>
#include <vector>

namespace ruvel {

class OverviewCard : public QWidget {
public:
    explicit OverviewCard(QWidget* parent = nullptr);

    // The card's stack, for its content.
    QVBoxLayout& content() const { return *content_; }
    // Ends the content: the buttons in a row at the bottom edge, 8 px apart
    // at the leading edge (a hidden one takes no room), or without buttons
    // the content kept at the top.
    void finish(const std::vector<QWidget*>& buttons = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

}  // namespace ruvel
