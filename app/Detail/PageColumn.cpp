/*
 * Stacks widgets in one vertical column where fixed parts get the height they ask for, and a
 * picture and a content area divide what is left. Adding an item appends it with its role and
 * invalidates the layout. When Qt sets the geometry, a first pass measures parts and picture,
 * shareColumn divides the rest, and a second pass places the items from top to bottom in the order
 * they were added. Empty items are skipped in the measuring and the placing alike, so they take no
 * room.
 */
#include "Detail/PageColumn.h"

#include <QWidget>
#include <algorithm>

namespace ruvel {

// The picture gives way first: it shrinks until the content has its least height, and goes
// altogether once it would fall below its own least. With a picture wanting 300, leasts of 100 and
// 150, a rest of 500 gives 300 and 200, 400 gives 250 and 150, and 240 gives 0 and 240.
ColumnShare shareColumn(int rest, int pictureWanted, int pictureLeast, int contentLeast) {
    if (rest - pictureWanted >= contentLeast) return {pictureWanted, rest - pictureWanted};
    if (rest - contentLeast >= pictureLeast) return {rest - contentLeast, contentLeast};
    return {0, std::max(rest, 0)};
}

PageColumn::PageColumn(int pictureLeast, int contentLeast, QWidget* parent)
    : QLayout(parent), pictureLeast_(pictureLeast), contentLeast_(contentLeast) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt returns null once the list is empty, which ends the loop. The layout owns its items, so
// each is deleted here.
PageColumn::~PageColumn() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void PageColumn::addPart(QWidget* widget) { add(widget, Role::part); }
void PageColumn::addPicture(QWidget* widget) { add(widget, Role::picture); }
void PageColumn::addContent(QWidget* widget) { add(widget, Role::content); }

void PageColumn::add(QWidget* widget, Role role) {
    addChildWidget(widget);
    place(new QWidgetItem(widget), role);
}

// QLayout's addWidget and addItem: a part.
void PageColumn::addItem(QLayoutItem* item) { place(item, Role::part); }

void PageColumn::place(QLayoutItem* item, Role role) {
    items_.append({item, role});
    invalidate();
}

QLayoutItem* PageColumn::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index].item : nullptr;
}

// The item leaves the list and the caller owns it from then on.
QLayoutItem* PageColumn::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index).item : nullptr;
}

int PageColumn::wanted(const QLayoutItem& item, int width) {
    const int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    return std::clamp(height, item.minimumSize().height(), item.maximumSize().height());
}

QSize PageColumn::sizeHint() const {
    QSize size(0, 0);
    for (const Item& each : items_) {
        if (each.item->isEmpty()) continue;
        const QSize hint = each.item->sizeHint();
        size.setWidth(std::max(size.width(), hint.width()));
        size.rheight() += each.role == Role::content ? contentLeast_ : hint.height();
    }
    return size.grownBy(contentsMargins());
}

QSize PageColumn::minimumSize() const {
    QSize size(0, 0);
    for (const Item& each : items_) {
        if (each.item->isEmpty()) continue;
        // A picture counts towards the width but adds no height, since shareColumn may give it
        // none.
        size.setWidth(std::max(size.width(), each.item->minimumSize().width()));
        // The parts keep the heights they ask for.
        if (each.role == Role::part) size.rheight() += each.item->sizeHint().height();
        if (each.role == Role::content) size.rheight() += contentLeast_;
    }
    return size.grownBy(contentsMargins());
}

int PageColumn::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int height = margins.top() + margins.bottom();
    for (const Item& each : items_) {
        if (each.item->isEmpty()) continue;
        if (each.role == Role::part) height += wanted(*each.item, inner);
        if (each.role == Role::content) height += contentLeast_;
    }
    return height;
}

void PageColumn::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int rest = area.height();
    int pictureWanted = 0;
    for (const Item& each : items_) {
        // The content is not measured, as it takes whatever height the others leave.
        if (each.item->isEmpty() || each.role == Role::content) continue;
        const int height = wanted(*each.item, area.width());
        if (each.role == Role::part) rest -= height;
        if (each.role == Role::picture) pictureWanted = height;
    }
    const ColumnShare share = shareColumn(rest, pictureWanted, pictureLeast_, contentLeast_);
    int y = area.y();
    for (const Item& each : items_) {
        if (each.item->isEmpty()) continue;
        int height = share.content;
        if (each.role == Role::part) height = wanted(*each.item, area.width());
        if (each.role == Role::picture) height = share.picture;
        each.item->setGeometry(QRect(area.x(), y, area.width(), height));
        y += height;
    }
}

}  // namespace ruvel
