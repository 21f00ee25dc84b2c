#include "Views/BesideOrOver.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace ruvel {

namespace {

constexpr int textRoom = 140;

// The widest line of the texts shown in `text`, each on one line.
int oneLine(const QWidget& text) {
    std::vector<const QLabel*> labels{qobject_cast<const QLabel*>(&text)};
    for (const QLabel* label : text.findChildren<QLabel*>()) labels.push_back(label);
    int widest = 0;
    for (const QLabel* label : labels) {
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
    addWidget(text);
    addWidget(controls);
}

BesideOrOver::~BesideOrOver() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void BesideOrOver::addItem(QLayoutItem* item) { items_.push_back(item); }

int BesideOrOver::count() const { return int(items_.size()); }

QLayoutItem* BesideOrOver::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* BesideOrOver::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize BesideOrOver::sizeHint() const {
    const QSize text = items_[0]->sizeHint();
    const QSize controls = items_[1]->sizeHint();
    return QSize(text.width() + gaps_.beside + controls.width(), std::max(text.height(), controls.height()))
        .grownBy(contentsMargins());
}

QSize BesideOrOver::minimumSize() const {
    const QSize text = items_[0]->minimumSize();
    const QSize controls = items_[1]->minimumSize();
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
    items_[0]->setGeometry(places.text.translated(0, centring));
    items_[1]->setGeometry(places.controls.translated(0, centring));
}

BesideOrOver::Places BesideOrOver::placed(const QRect& inner) const {
    const QLayoutItem& text = *items_[0];
    const QLayoutItem& controls = *items_[1];
    const int controlsWidth = controls.sizeHint().width();
    // A text that cannot narrow (a count on one line) keeps its whole width.
    const int room = std::max(std::min(oneLine(*text.widget()), textRoom), text.minimumSize().width());
    Places places;
    places.over = inner.width() < room + gaps_.beside + controlsWidth;
    if (places.over) {
        const int textHeight = heightAt(text, inner.width());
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
    places.controls = QRect(inner.right() + 1 - controlsWidth,
                            inner.top() + (beside_ == Beside::bottom ? below : below / 2), controlsWidth, height);
    return places;
}

}  // namespace ruvel
