#pragma once
// The keyboard of the views. Return has one action: a focused single-line
// field's own submit (submitOnReturn), otherwise the default action of the
// part of the window it is typed in (DefaultAction), after a number field has
// taken its value, or in a part with none (the tray panel) the focused
// button (FocusedAction); a multi-line editor keeps Return for its new line.
// There is never a window-wide Return shortcut: on Qt 6.4 it takes Return
// from a QLineEdit before returnPressed. Every other key of a control (Esc,
// Space, Ctrl+Return) is a shortcut bound to it (bindKey) that acts only
// while the control is shown and enabled in the active window. A text input
// keeps the keys it types, so Space types a space there, while a focused
// button or slider leaves Space to the shortcut.

#include <QAbstractButton>
#include <QKeySequence>
#include <QLineEdit>
#include <QObject>
#include <QShortcut>
#include <QWidget>
#include <functional>

namespace ruvel {

// Return in `field` runs `submit`, and nothing else.
void submitOnReturn(QLineEdit& field, std::function<void()> submit);

// Return that no control inside `scope` took clicks `control` while it is
// shown and enabled. Owned by `scope`.
class DefaultAction final : public QObject {
public:
    DefaultAction(QWidget& scope, QAbstractButton& control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& scope_;
    QAbstractButton& control_;
};

// Return that no control inside `scope` took clicks the button inside it that
// has the focus, as Space does, while it is shown and enabled. For a part
// with no default action. Owned by `scope`.
class FocusedAction final : public QObject {
public:
    explicit FocusedAction(QWidget& scope);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& scope_;
};

// `key` anywhere in the window of `control` runs `action` while the control
// is shown and enabled. The shortcut is the control's.
QShortcut* bindKey(QWidget& control, const QKeySequence& key, std::function<void()> action);

}  // namespace ruvel
