#include "Views/Keyboard.h"

#include <QApplication>
#include <QKeyEvent>

namespace ruvel {

namespace {

// Marks a field whose Return is its own.
constexpr const char* submits = "ruvelSubmitsOnReturn";

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void submitOnReturn(QLineEdit& field, std::function<void()> submit) {
    field.setProperty(submits, true);
    QObject::connect(&field, &QLineEdit::returnPressed, &field, std::move(submit));
}

DefaultAction::DefaultAction(QWidget& scope, QAbstractButton& control)
    : QObject(&scope), scope_(scope), control_(control) {
    scope.installEventFilter(this);
}

// A field, a button or a number field that leaves Return unhandled hands it
// on to its parents, and so here; a number field has taken its value by then.
bool DefaultAction::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &scope_ || event->type() != QEvent::KeyPress || !isReturn(*static_cast<QKeyEvent*>(event))) {
        return false;
    }
    const QWidget* focused = QApplication::focusWidget();
    const bool ownSubmit = focused && focused->property(submits).toBool();
    if (!ownSubmit && (!control_.isVisible() || !control_.isEnabled())) return false;
    // Accepted, or the parents above would be handed it too.
    event->accept();
    if (!ownSubmit) control_.click();
    return true;
}

QShortcut* bindKey(QWidget& control, const QKeySequence& key, std::function<void()> action) {
    auto* shortcut = new QShortcut(key, &control);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &control, std::move(action));
    return shortcut;
}

}  // namespace ruvel
