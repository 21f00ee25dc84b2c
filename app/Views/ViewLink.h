#pragma once
// What lives as long as a view: a QObject child of the view, destroyed with
// it, that hears the view being shown and hidden by the program (also with
// a parent), not by the window system's minimising, and keeps the
// observations of published values that act on the view.

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "Base/Published.h"

namespace ruvel {

class ViewLink : public QObject {
public:
    explicit ViewLink(QWidget& view);

    QWidget& view() const { return view_; }
    // Kept until the link goes.
    void keep(Observation observation) { observations_.push_back(std::move(observation)); }

    std::function<void()> shown = [] {};
    std::function<void()> hidden = [] {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& view_;
    std::vector<Observation> observations_;
};

// Runs `action` with each new value of `value` while `view` exists; with
// `onFirstShow`, also once with the value it has when the view is first
// shown (at once when it is shown already). The value outlives the view, as
// the model's do.
template <class T>
void react(QWidget& view, const Published<T>& value, std::function<void(const T&)> action, bool onFirstShow = false) {
    auto* link = new ViewLink(view);
    link->keep(value.subscribe(action));
    if (!onFirstShow) return;
    if (view.isVisible()) {
        action(value.get());
        return;
    }
    link->shown = [&value, action, first = true]() mutable {
        if (std::exchange(first, false)) action(value.get());
    };
}

}  // namespace ruvel
