/*
 * Walks the shown widgets under a root and compares the geometry each one got with the room and
 * the size it needs. Each finding becomes a line of text, so an empty list means that nothing was
 * found. Both entry points settle the layouts first, because geometry read before that may still
 * be the old one.
 */
#include "Support/CutWidgets.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "Support/Render.h"

namespace ruvel::test {

namespace {

QString rect(const QRect& r) { return QString("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QString name(const QWidget& widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) text = button->text();
    // A widget without a text of its own falls back to its object name, then to its accessible
    // name.
    if (text.isEmpty()) text = widget.objectName();
    if (text.isEmpty()) text = widget.accessibleName();
    // A long name in a failure, as far as a person reads it.
    if (text.size() > 80) text = text.left(80) + "…";
    return QString("%1 \"%2\"").arg(widget.metaObject()->className(), text);
}

// The scroll area whose viewport `parent` is.
const QAbstractScrollArea* scrollingAreaOf(const QWidget& parent) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent.parentWidget());
    // A scroll area has children besides its viewport, its scroll bars for one; those are held to
    // the ordinary rule of lying inside the parent.
    return area && area->viewport() == &parent ? area : nullptr;
}

// The width below which a layout never shrinks the widget: its minimum
// size hint, or its size hint where its policy forbids shrinking, unless
// the widget sets its own minimum or a smaller maximum.
int leastWidth(const QWidget& widget) {
    const QSizePolicy::Policy policy = widget.sizePolicy().horizontalPolicy();
    if (policy == QSizePolicy::Ignored) return 0;
    // For example, a Fixed button with a minimum hint of 40 and a size hint of 90 needs 90; an
    // explicit minimum width of 60 lowers that to 60, and a maximum of 50 to 50.
    int least = widget.minimumSizeHint().width();
    if (!(policy & QSizePolicy::ShrinkFlag)) least = std::max(least, widget.sizeHint().width());
    if (widget.minimumWidth() > 0) least = widget.minimumWidth();
    return std::min(least, widget.maximumWidth());
}

void look(const QWidget& widget, std::vector<std::string>& cut) {
    const auto say = [&](const QString& why) { cut.push_back((name(widget) + " " + why).toStdString()); };
    const QWidget& parent = *widget.parentWidget();
    const QRect place = widget.geometry();
    if (const QAbstractScrollArea* area = scrollingAreaOf(parent)) {
        // Only the right side is checked here: content scrolled down or sideways has a negative
        // position, and its height may exceed the viewport.
        if (place.right() > parent.rect().right() && !area->horizontalScrollBar()->isVisible())
            say("is wider than its scroll area: " + rect(place) + " in " + rect(parent.rect()));
    } else if (!parent.rect().contains(place)) {
        say("lies outside its parent " + name(parent) + ": " + rect(place) + " in " + rect(parent.rect()));
    }
    if (widget.width() < leastWidth(widget)) say("is narrower than its minimum: " + rect(place));
    // A label that wraps needs more height the narrower it gets, so the height is asked for at the
    // width it really has.
    if (widget.hasHeightForWidth() && widget.height() < widget.heightForWidth(widget.width()))
        say("is lower than its text at its width: " + rect(place));
}

void walk(const QWidget& widget, std::vector<std::string>& cut) {
    // Direct children only, since the recursion goes down itself; a hidden child ends its branch,
    // and a child that is a window has its own geometry on the screen.
    for (const QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isVisible()) continue;
        look(*child, cut);
        walk(*child, cut);
    }
}

}  // namespace

std::vector<std::string> cutWidgets(QWidget& root) {
    settleLayouts(root);
    std::vector<std::string> cut;
    walk(root, cut);
    return cut;
}

std::vector<std::string> elidedButtons(QWidget& root) {
    settleLayouts(root);
    std::vector<std::string> elided;
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // A button's size hint has room for its whole label, so less width than that means a
        // shortened text.
        if (button->isVisibleTo(&root) && button->width() < button->sizeHint().width()) {
            elided.push_back((name(*button) + " is elided: " + rect(button->geometry())).toStdString());
        }
    }
    return elided;
}

}  // namespace ruvel::test
