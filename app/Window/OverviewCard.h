#pragma once
// The building blocks the Overview's cards share. A card stacks its content
// 8 px apart inside 16 px of padding on a rounded `background` (radius 10)
// outlined in `border`, and stretches to what the grid gives it; its buttons
// sit in a row at its bottom edge. A message strip is a wrapped line in
// `danger` in a bordered box of the danger colours.

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "Theme/BorderedBox.h"

namespace ruvel {

class ThemeLabel;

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

class MessageStrip : public BorderedBox {
public:
    explicit MessageStrip(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    ThemeLabel* label_;
};

}  // namespace ruvel
