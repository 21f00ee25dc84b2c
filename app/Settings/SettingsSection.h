#pragma once
// The card and row every settings group is made of. A section is its title
// in `bodySemibold` over a card (radius 10, `groupBackground`, outlined in
// `border`) holding its rows one under the other without spacing. A row is
// its label, with an optional caption under it, at the leading edge and its
// controls 8 px apart at the trailing edge, inset 14 px at the sides and
// 10 px above and below, at least 46 px high, taller when a long caption
// wraps; a row too narrow for both side by side puts the label over the
// controls. Every row but the first of its card draws a 1 px `rowSeparator`
// line over its top edge. Neither reads the model: the caller shows what
// they say.

#include <QHBoxLayout>
#include <QWidget>
#include <optional>
#include <vector>

#include "Theme/ThemeLabel.h"

namespace ruvel {

// A row's label block: the name over its caption (wrapped, 1 px apart).
QWidget* rowLabel(const QString& label, ThemeLabel* caption);
// The 1 px `rowSeparator` line over the top edge of a row that is not the first of its card.
void paintRowSeparator(QWidget& row);

class SettingsRow : public QWidget {
public:
    // The controls, in their order; one the caller hides takes no room.
    SettingsRow(const QString& label, std::optional<QString> caption, bool captionIsError, bool first,
                std::vector<QWidget*> controls, QWidget* parent = nullptr);

    bool first() const { return first_; }
    // None hides the caption; an empty text keeps its (empty) line.
    void setCaption(const std::optional<QString>& caption, bool isError);
    ThemeLabel& caption() const { return *caption_; }
    // After the controls given at construction.
    void addControl(QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool first_;
    ThemeLabel* caption_;
    QHBoxLayout* controls_;
};

class SettingsSection : public QWidget {
public:
    SettingsSection(const QString& title, std::vector<QWidget*> rows, QWidget* parent = nullptr);
};

}  // namespace ruvel
