#include "Views/Keyboard.h"

#include <QKeyEvent>

namespace ruvel {

namespace {

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isReturnPress(const QEvent& event) {
    return event.type() == QEvent::KeyPress && isReturn(static_cast<const QKeyEvent&>(event));
}

// Takes Return before the field does, so that it never goes on to the
// parents: a submit that moves the focus away would otherwise leave the
// default action a Return that seems to come from nowhere.
class Submitting final : public QObject {
public:
    Submitting(QLineEdit& field, std::function<void()> submit) : QObject(&field), submit_(std::move(submit)) {
        field.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!isReturnPress(*event)) return false;
        event->accept();
        submit_();
        return true;
    }

private:
    std::function<void()> submit_;
};

}  // namespace

void submitOnReturn(QLineEdit& field, std::function<void()> submit) { new Submitting(field, std::move(submit)); }

DefaultAction::DefaultAction(QWidget& scope, QAbstractButton& control)
    : QObject(&scope), scope_(scope), control_(control) {
    scope.installEventFilter(this);
}

// A field, a button or a number field that leaves Return unhandled hands it
// on to its parents, and so here; a number field has taken its value by then.
bool DefaultAction::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &scope_ || !isReturnPress(*event)) return false;
    if (!control_.isVisible() || !control_.isEnabled()) return false;
    // Accepted, or the parents above would be handed it too.
    event->accept();
    control_.click();
    return true;
}

FocusedAction::FocusedAction(QWidget& scope) : QObject(&scope), scope_(scope) { scope.installEventFilter(this); }

bool FocusedAction::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &scope_ || !isReturnPress(*event)) return false;
    auto* control = qobject_cast<QAbstractButton*>(scope_.focusWidget());
    if (!control || !scope_.isAncestorOf(control) || !control->isVisible() || !control->isEnabled()) return false;
    event->accept();
    control->click();
    return true;
}

QShortcut* bindKey(QWidget& control, const QKeySequence& key, std::function<void()> action) {
    auto* shortcut = new QShortcut(key, &control);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &control, std::move(action));
    return shortcut;
}

}  // namespace ruvel
