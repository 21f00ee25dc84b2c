/*
 * Filters the view's events, calls shown or hidden for its non-spontaneous show and hide events,
 * and lets every event through.
 */
#include "Views/ViewLink.h"

namespace ruvel {

ViewLink::ViewLink(QWidget& view) : QObject(&view), view_(view) { view.installEventFilter(this); }

bool ViewLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && !event->spontaneous()) {
        if (event->type() == QEvent::Show) shown();
        if (event->type() == QEvent::Hide) hidden();
    }
    return false;
}

}  // namespace ruvel
