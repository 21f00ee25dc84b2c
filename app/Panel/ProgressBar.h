#pragma once
// A determinate progress bar drawn by itself: a 4 px capsule track in
// `barTrack` filled in `accent` to the fraction (held within 0 and 1).

#include <QWidget>

namespace ruvel {

class ProgressBar : public QWidget {
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return fraction_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

}  // namespace ruvel
