#pragma once
// The focus where a control gives way. A focused control that turns disabled
// or hidden hands the focus on to the next control of the window, and a
// Return meant for it then acts on a control the person never chose. A place
// is a control and, in order, the controls that take its place while it is
// away (a "Cancel" while its job runs): when the focused one of them gives
// way, the focus goes to the first of the others that takes it, else rests on
// the scope (a view that takes the focus itself) until one comes; and when
// the control comes back while the focus stands where the place put it, the
// focus goes back to it. A move of the person's own ends that.
//
// Tab from the scope resting for the place goes on from the control.
//
//     bool View::focusNextPrevChild(bool next) {
//         return place_->keep() || focusInReadingOrder(*this, next, place_->resting());
//     }

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace ruvel {

class FocusPlace final : public QObject {
public:
    // `controls`, the control first, live inside `scope`, which owns this.
    FocusPlace(QWidget& scope, std::vector<QWidget*> controls);

    // For the scope's focusNextPrevChild, through which Qt hands on the
    // focus of a control that gives way: true when the focused control was
    // one of the place's that gave way, and the focus is placed.
    bool keep();
    // The control while the focus rests on the scope for its place; else none.
    const QWidget* resting() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The first of the place's controls that can take the focus now.
    QWidget* firstShown() const;
    void place(QWidget& target);

    QWidget& scope_;
    std::vector<QWidget*> controls_;
    // Where the place put the focus, while it is still there.
    QPointer<QWidget> placed_;
};

}  // namespace ruvel
