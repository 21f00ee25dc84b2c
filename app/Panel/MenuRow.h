#pragma once
// One command line of the panel, drawn by itself: a 16 px line icon, the
// title taking the width, and the shortcut text at the right end, 28 px high
// with 8 px at each side. The whole row is clickable; while the pointer is
// over an enabled row it is filled with the text colour at 0.08, and a
// disabled row is drawn at 0.45 without that fill. A Tab stop, ringed while
// it shows the keyboard focus (FocusRing.h); Space clicks it. A press of
// the pointer right after the row moved is not acted on (PanelState.h).

#include <QAbstractButton>
#include <QKeySequence>
#include <chrono>
#include <optional>

#include "Theme/LineIcon.h"

namespace ruvel {

class MenuRow : public QAbstractButton {
public:
    // `shortcut`, when not empty, is shown in the desktop's words ("Ctrl+O").
    MenuRow(const QString& title, LineIcon icon, const QKeySequence& shortcut = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool hovered() const { return hovered_; }
    const QKeySequence& shortcutKey() const { return shortcut_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    LineIcon icon_;
    QKeySequence shortcut_;
    QString shortcutText_;
    bool hovered_ = false;
    // When the row last moved while shown.
    std::optional<std::chrono::steady_clock::time_point> movedAt_;
};

// The rule between the panel's groups: 1 px of `border` with 2 px above and below.
class MenuDivider : public QWidget {
public:
    explicit MenuDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ruvel
