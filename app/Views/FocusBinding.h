#pragma once
// The keyboard focus bound to a value: each field bound under a key, and
// `focus` naming the field that has the focus. Setting it to a key moves the
// focus into that field (of several under one key, the one not hidden);
// setting none takes the focus from a bound field. The value follows the
// focus the user moves (QApplication::focusChanged): the key of a bound field
// that gets it, none when it leaves them all. A field that goes is unbound.
// Lives on the GUI thread.

#include <QApplication>
#include <QObject>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>

#include "Base/Published.h"

namespace ruvel {

template <class Key>
class FocusBinding final : public QObject {
public:
    explicit FocusBinding(QObject* parent = nullptr) : QObject(parent) {
        watching_ = focus.subscribe([this](const std::optional<Key>& key) { moveFocus(key); });
        QObject::connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { focus.set(keyOf(now)); });
    }

    Published<std::optional<Key>> focus;

    void bind(QWidget& field, Key key) {
        fields_[&field] = std::move(key);
        QObject::connect(&field, &QObject::destroyed, this, [this, gone = &field] { fields_.erase(gone); });
        if (QApplication::focusWidget() == &field) focus.set(fields_[&field]);
    }

private:
    std::optional<Key> keyOf(QWidget* widget) const {
        const auto found = fields_.find(widget);
        return found == fields_.end() ? std::nullopt : std::optional<Key>(found->second);
    }

    void moveFocus(const std::optional<Key>& key) {
        QWidget* focused = QApplication::focusWidget();
        if (!key) {
            if (keyOf(focused)) focused->clearFocus();
            return;
        }
        for (auto& [field, bound] : fields_) {
            if (bound == *key && field != focused && field->isVisibleTo(field->window())) {
                field->setFocus(Qt::OtherFocusReason);
            }
        }
    }

    std::map<QWidget*, Key> fields_;
    Observation watching_;
};

}  // namespace ruvel
