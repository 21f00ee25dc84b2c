/*
 * Arranges up to two items by the width they are given. The rectangles come from placed, which
 * also works out the height they need; heightForWidth reports that height and setGeometry applies
 * the rectangles, so the height asked for and the arrangement made agree. The slots have fixed
 * roles, and with one of them empty the sizes and places fall back to the part that remains.
 */
#include "Views/BesideOrOver.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace ruvel {

namespace {

constexpr int textRoom = 140;

// The widest line of the texts shown in `text`, each on one line.
int oneLine(const QWidget& text) {
    std::vector<const QLabel*> labels{qobject_cast<const QLabel*>(&text)};
    for (const QLabel* label : text.findChildren<QLabel*>()) labels.push_back(label);
    int widest = 0;
    for (const QLabel* label : labels) {
        // The first entry is null when `text` is no label itself. isHidden, unlike isVisible, does
        // not rule out a label merely because its parent is not shown yet.
        if (label && !label->isHidden())
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()));
    }
    return widest;
}

int heightAt(const QLayoutItem& item, int width) {
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

}  // namespace

BesideOrOver::BesideOrOver(QWidget& parent, QWidget* text, QWidget* controls, Gaps gaps, Beside beside)
    : QLayout(&parent), gaps_(gaps), beside_(beside) {
    setContentsMargins(0, 0, 0, 0);
    // The order gives the roles: addItem fills the first empty slot, which makes slot 0 the text
    // and slot 1 the controls.
    addWidget(text);
    addWidget(controls);
}

BesideOrOver::~BesideOrOver() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void BesideOrOver::addItem(QLayoutItem* item) {
    for (QLayoutItem*& part : parts_) {
        if (!part) {
            part = item;
            return;
        }
    }
    // The layout owns what it is handed, so an item without a slot is deleted.
    delete item;
}

int BesideOrOver::count() const {
    return int(std::count_if(parts_.begin(), parts_.end(), [](const QLayoutItem* part) { return part != nullptr; }));
}

QLayoutItem* BesideOrOver::itemAt(int index) const {
    for (QLayoutItem* part : parts_) {
        // Empty slots do not count the index down: with the text gone, index 0 is the controls.
        if (part && index-- == 0) return part;
    }
    return nullptr;
}

QLayoutItem* BesideOrOver::takeAt(int index) {
    for (QLayoutItem*& part : parts_) {
        if (part && index-- == 0) return std::exchange(part, nullptr);
    }
    return nullptr;
}

QSize BesideOrOver::sizeHint() const {
    if (!both()) return (remaining() ? remaining()->sizeHint() : QSize(0, 0)).grownBy(contentsMargins());
    const QSize text = parts_[0]->sizeHint();
    const QSize controls = parts_[1]->sizeHint();
    return QSize(text.width() + gaps_.beside + controls.width(), std::max(text.height(), controls.height()))
        .grownBy(contentsMargins());
}

QSize BesideOrOver::minimumSize() const {
    if (!both()) return (remaining() ? remaining()->minimumSize() : QSize(0, 0)).grownBy(contentsMargins());
    const QSize text = parts_[0]->minimumSize();
    const QSize controls = parts_[1]->minimumSize();
    // The stacked form: minimums of 60 by 18 and 90 by 30 with a gap of 8 give 90 by 56.
    return QSize(std::max(text.width(), controls.width()), text.height() + gaps_.over + controls.height())
        .grownBy(contentsMargins());
}

int BesideOrOver::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return placed(QRect(0, 0, width, 0).marginsRemoved(margins)).height + margins.top() + margins.bottom();
}

void BesideOrOver::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const Places places = placed(inner);
    // Over each other they start at the top.
    const int centring = places.over ? 0 : std::max(0, inner.height() - places.height) / 2;
    if (parts_[0]) parts_[0]->setGeometry(places.text.translated(0, centring));
    if (parts_[1]) parts_[1]->setGeometry(places.controls.translated(0, centring));
}

BesideOrOver::Places BesideOrOver::placed(const QRect& inner) const {
    Places places;
    if (!both()) {
        if (const QLayoutItem* part = remaining()) {
            places.height = heightAt(*part, inner.width());
            (part == parts_[0] ? places.text : places.controls) =
                QRect(inner.topLeft(), QSize(inner.width(), places.height));
        }
        return places;
    }
    const QLayoutItem& text = *parts_[0];
    const QLayoutItem& controls = *parts_[1];
    const int controlsWidth = controls.sizeHint().width();
    // A text that cannot narrow (a count on one line) keeps its whole width.
    const int room = std::max(std::min(oneLine(*text.widget()), textRoom), text.minimumSize().width());
    // With a widest line of 300 px, a text minimum of 50, a gap of 16 and controls of 100, the
    // room is 140: a row of 256 stays side by side, one of 255 stacks.
    places.over = inner.width() < room + gaps_.beside + controlsWidth;
    if (places.over) {
        const int textHeight = heightAt(text, inner.width());
        // Controls that prefer 120 and need 80 get 100 in a row of 100, and 80 in a row of 60,
        // running past its edge.
        const int width = std::max(controls.minimumSize().width(), std::min(controlsWidth, inner.width()));
        const int height = heightAt(controls, width);
        places.text = QRect(inner.left(), inner.top(), inner.width(), textHeight);
        places.controls = QRect(inner.left(), inner.top() + textHeight + gaps_.over, width, height);
        places.height = textHeight + gaps_.over + height;
        return places;
    }
    const int textWidth = inner.width() - gaps_.beside - controlsWidth;
    const int textHeight = heightAt(text, textWidth);
    const int height = heightAt(controls, controlsWidth);
    places.height = std::max(textHeight, height);
    places.text = QRect(inner.left(), inner.top() + (places.height - textHeight) / 2, textWidth, textHeight);
    const int below = places.height - height;
    // right() of a QRect is left plus width less 1, hence the + 1: in a row of 300 from 0,
    // controls 90 wide start at 210.
    places.controls = QRect(inner.right() + 1 - controlsWidth,
                            inner.top() + (beside_ == Beside::bottom ? below : below / 2), controlsWidth, height);
    return places;
}

}  // namespace ruvel
