#pragma once
// A popover bound to its flag: while `shown` holds, the content, made anew
// each time it opens, shows in a Qt::Popup window below its anchor, centred
// on it and kept on the anchor's screen, with the focus in the widget the
// content gave it as it was made. A click outside it, Esc, the flag cleared,
// the anchor hidden or gone each close it, and every way it closes clears the
// flag. Owned by the anchor.

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Base/Published.h"
#include "Views/ViewLink.h"

namespace ruvel {

class Popover final : public ViewLink {
public:
    // Made for each opening, without a parent: the popover owns it.
    using Content = std::function<QWidget*()>;

    Popover(QWidget& anchor, Content content);
    ~Popover() override;

    Published<bool> shown{false};

    // The open window; none while closed.
    QWidget* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open();
    void close();

    Content content_;
    QPointer<QFrame> window_;
};

}  // namespace ruvel
