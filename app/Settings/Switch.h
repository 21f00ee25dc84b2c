#pragma once
// An on/off switch: a checkable button drawn as a 32 by 18 px track, `accent`
// when on and `controlBorder` when off, with a white knob at the side of its
// state; at 0.45 opacity while disabled; 3 px around the track hold the focus
// ring. It draws no label: the row names it, and `label` is its accessible
// name. `clicked` reports the user's turns; setChecked from the program tells
// nothing but `toggled`.

#include <QAbstractButton>

namespace ruvel {

class Switch final : public QAbstractButton {
public:
    explicit Switch(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ruvel
