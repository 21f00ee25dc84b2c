#pragma once
// The program's push button, drawn by itself: 28 px high and as wide as its
// label plus 24, or as wide as its row allows when `fullWidth` (the label
// centred); filled with `accent` and labelled in `onAccent` when `primary`,
// else in the control colours; corner radius 6 with a 1 px border inside the
// edge and a faint shadow; darkened by black at 0.08 while pressed, and drawn
// as a whole at 0.45 opacity while disabled; ringed while it shows the
// keyboard focus (FocusRing.h). The label stays on one line, elided when the
// button is narrower than it. An icon set on it is drawn at its icon size
// before the label, 6 apart, the two centred together. A menu set on it opens
// on a click.

#include <QPushButton>

namespace ruvel {

class DesignButton : public QPushButton {
public:
    DesignButton(const QString& text, bool primary, bool fullWidth, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool primary_;
};

}  // namespace ruvel
