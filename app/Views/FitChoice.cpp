/*
 * Shows one child widget at a time and gives it the whole area. fitting picks the index for a
 * width: heightForWidth asks it about a width merely proposed, while choose asks it about the real
 * one and swaps the widgets. choose runs on a resize and on a layout request.
 */
#include "Views/FitChoice.h"

#include <QEvent>

namespace ruvel {

FitChoice::FitChoice(std::vector<QWidget*> arrangements, QWidget* parent)
    : QWidget(parent), arrangements_(std::move(arrangements)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget* arrangement : arrangements_) {
        arrangement->setParent(this);
        arrangement->hide();
    }
    arrangements_.front()->show();
}

QSize FitChoice::sizeHint() const { return arrangements_.front()->sizeHint(); }

QSize FitChoice::minimumSizeHint() const { return arrangements_.back()->minimumSizeHint(); }

int FitChoice::heightForWidth(int width) const {
    const QWidget* arrangement = arrangements_[fitting(width)];
    return arrangement->hasHeightForWidth() ? arrangement->heightForWidth(width) : arrangement->sizeHint().height();
}

std::size_t FitChoice::fitting(int width) const {
    // The last is not measured, being the fallback: preferred widths of 400, 250 and 100 give
    // index 1 at 300 and index 2 at 50.
    for (std::size_t i = 0; i + 1 < arrangements_.size(); ++i) {
        if (arrangements_[i]->sizeHint().width() <= width) return i;
    }
    return arrangements_.size() - 1;
}

void FitChoice::choose() {
    const std::size_t now = fitting(width());
    if (now != chosen_) {
        arrangements_[chosen_]->hide();
        chosen_ = now;
        arrangements_[chosen_]->show();
    }
    arrangements_[chosen_]->setGeometry(rect());
}

// An arrangement whose size changed asks its parent to lay it out again.
bool FitChoice::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        choose();
        // The size hints come from the children, so the parent's layout must ask for them again.
        updateGeometry();
    }
    return QWidget::event(event);
}

void FitChoice::resizeEvent(QResizeEvent* event) {
    choose();
    QWidget::resizeEvent(event);
}

}  // namespace ruvel
