#include "Views/Popover.h"

#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvel {

Popover::Popover(QWidget& anchor, Content content) : ViewLink(anchor), content_(std::move(content)) {
    hidden = [this] { shown.set(false); };
    keep(shown.subscribe([this](const bool& open) {
        if (open) {
            this->open();
        } else {
            close();
        }
    }));
}

// The observers of the flag may be gone with the view around the anchor: a
// window closed now tells nobody.
Popover::~Popover() {
    if (window_) {
        window_->removeEventFilter(this);
        delete window_;
    }
}

void Popover::open() {
    if (window_) return;
    window_ = new QFrame(&view(), Qt::Popup);
    window_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = content_();
    // The field the content gave the focus as it was made; the move into the
    // window takes the focus away, so it is given back, or typing right after
    // the opening would go nowhere.
    QWidget* focused = content->focusWidget();
    layout->addWidget(content);
    if (focused) focused->setFocus(Qt::PopupFocusReason);
    window_->adjustSize();
    const QRect anchor(view().mapToGlobal(QPoint(0, 0)), view().size());
    QPoint at(anchor.center().x() - window_->width() / 2, anchor.bottom() + 1);
    if (const QScreen* screen = view().screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - window_->width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - window_->height())));
    }
    window_->move(at);
    window_->installEventFilter(this);
    window_->show();
}

void Popover::close() {
    if (window_) window_->close();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Hide) {
        window_->removeEventFilter(this);
        // Closed by Qt (a click outside, Esc) or by close(): gone either way.
        window_->deleteLater();
        window_ = nullptr;
        shown.set(false);
        return false;
    }
    return ViewLink::eventFilter(watched, event);
}

}  // namespace ruvel
