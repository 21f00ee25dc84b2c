#pragma once
// A pop-up menu as wide as its longest item, up to its maximum width, that
// can narrow to a few characters in a row with less room: there, and beyond
// its maximum width, it shows its current item cut in the middle (the end of
// a model id, "7b" or "70b", stays) and the whole text as its tooltip, as
// written. In a scrolled page it takes the wheel only with the focus.

#include <QComboBox>

namespace ruvel {

class ElidedMenu final : public QComboBox {
public:
    explicit ElidedMenu(QWidget* parent = nullptr);

    // The current item's text as drawn at the present width.
    QString shown() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Answers a tooltip event of `widget` with `whole`, as written, while the
// widget shows it cut (`shown` differs), else with none; false for every
// other event.
bool tipWhenCut(QEvent& event, QWidget& widget, const QString& whole, const QString& shown);

}  // namespace ruvel
