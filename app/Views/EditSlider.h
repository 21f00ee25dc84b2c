#pragma once
// A horizontal slider that tells the end of each edit of the user: a drag
// ends at its release, while a click on the track, a key or a wheel step is
// a whole edit of its own. `edited` hears each value the user moves it to,
// `editEnded` the value an edit ended at; a press on the handle that moves
// nothing ends no edit. Values the program shows (showValue) tell nothing,
// and wait while the user drags. Its handle is ringed while it shows the
// keyboard focus. In a scrolled page it takes the wheel only with the focus.

#include <QSlider>
#include <functional>

namespace ruvel {

class EditSlider final : public QSlider {
public:
    explicit EditSlider(QWidget* parent = nullptr);

    std::function<void(int value)> edited = [](int) {};
    std::function<void(int value)> editEnded = [](int) {};

    void showValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dragged_ = false;
};

}  // namespace ruvel
