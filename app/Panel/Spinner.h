#pragma once
// A small circular indeterminate progress indicator (Qt has none): a 16 px
// arc in the secondary text colour turning while shown, centred in a frame of
// at least `frame` by `frame` pixels. Turns only while visible.

#include <QBasicTimer>
#include <QWidget>

namespace ruvel {

class Spinner : public QWidget {
public:
    explicit Spinner(int frame = 16, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int frame_;
    int angle_ = 0;
    QBasicTimer turn_;
};

}  // namespace ruvel
