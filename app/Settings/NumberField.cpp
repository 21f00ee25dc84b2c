/*
 * Two paths give the field a new value, typed text through commit() and the buttons through
 * step(), and both end in take(), which shows the number before it tells `edited`. value_ holds
 * the last number accepted or shown; steps start from it, and text that does not parse falls back
 * to it.
 */
#include "Settings/NumberField.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Theme/PanelFormat.h"

namespace ruvel {

namespace {

// Without a focus policy a click leaves the focus in the line edit, so stepping does not end the
// editing there. Auto-repeat sends clicked again and again while the button is held.
QToolButton* stepButton(Qt::ArrowType arrow, const QString& label) {
    auto* button = new QToolButton;
    button->setArrowType(arrow);
    button->setFixedSize(16, 11);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(label);
    return button;
}

}  // namespace

NumberField::NumberField(WholeRange range, const QString& label, QWidget* parent)
    : NumberField(range, label, PanelFormat::userLocale(PanelFormat::LocaleCategory::numbers, processEnvironment()),
                  parent) {}

NumberField::NumberField(WholeRange range, const QString& label, const icu::Locale& locale, QWidget* parent)
    : QWidget(parent),
      range_(range),
      locale_(locale),
      field_(new QLineEdit),
      up_(stepButton(Qt::UpArrow, label)),
      down_(stepButton(Qt::DownArrow, label)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    field_->setFixedWidth(56);
    field_->setAccessibleName(label);
    layout->addWidget(field_);
    auto* stepper = new QVBoxLayout;
    stepper->setSpacing(0);
    stepper->addWidget(up_);
    stepper->addWidget(down_);
    layout->addLayout(stepper);
    // Return, and the focus leaving: Return itself goes on to the default action.
    connect(field_, &QLineEdit::editingFinished, this, [this] { commit(); });
    connect(up_, &QToolButton::clicked, this, [this] { step(stepUp(value_, range_)); });
    connect(down_, &QToolButton::clicked, this, [this] { step(stepDown(value_, range_)); });
    // value_ is still 0 here: with a range of 1 to 240 only "up" is enabled until the owner shows
    // a value.
    showValue(value_);
}

void NumberField::showValue(std::int64_t value) {
    value_ = value;
    field_->setText(QString::fromStdString(PanelFormat::wholeNumber(value, locale_)));
    up_->setEnabled(stepUp(value, range_).has_value());
    down_->setEnabled(stepDown(value, range_).has_value());
}

void NumberField::commit() {
    const std::optional<std::int64_t> parsed = PanelFormat::parseWholeNumber(field_->text().toStdString(), locale_);
    if (!parsed) {
        showValue(value_);
        return;
    }
    take(*parsed);
}

void NumberField::step(std::optional<std::int64_t> to) {
    if (to) take(*to);
}

// Compared before showValue() overwrites value_. Leaving the field with the same number rewrites
// its text but does not call `edited`.
void NumberField::take(std::int64_t value) {
    const bool changed = value != value_;
    showValue(value);
    if (changed) edited(value);
}

}  // namespace ruvel
