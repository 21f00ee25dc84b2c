#pragma once
// A whole-number field with a stepper beside it: a 56 px line edit showing
// the value in the locale's digits without grouping, and two step buttons
// 8 px to its right. The typed text is taken on Return or when the focus
// leaves the field (so a click on a button elsewhere sees it taken); text
// that does not parse is dropped and the value shown again, while a number
// outside the range is taken as typed. The stepper stays within the range
// (NumberStep.h). `edited` hears every value the user gives; values the
// program shows (showValue) tell nothing. `label` is the accessible name of
// both controls and is never drawn. Return goes on to the window's default
// action after the field has taken its value.

#include <unicode/locid.h>

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "Settings/NumberStep.h"

namespace ruvel {

class NumberField final : public QWidget {
public:
    NumberField(WholeRange range, const QString& label, const icu::Locale& locale, QWidget* parent = nullptr);
    // In the user's locale of numbers.
    NumberField(WholeRange range, const QString& label, QWidget* parent = nullptr);

    std::function<void(std::int64_t value)> edited = [](std::int64_t) {};

    std::int64_t value() const { return value_; }
    void showValue(std::int64_t value);

    QLineEdit& field() const { return *field_; }
    QToolButton& up() const { return *up_; }
    QToolButton& down() const { return *down_; }

private:
    void commit();
    void step(std::optional<std::int64_t> to);
    void take(std::int64_t value);

    WholeRange range_;
    icu::Locale locale_;
    std::int64_t value_ = 0;
    QLineEdit* field_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace ruvel
