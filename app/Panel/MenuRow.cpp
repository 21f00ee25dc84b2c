/*
 * Draws a clickable row and the thin rule that separates groups of rows. Enter and leave events
 * only set a flag and ask for a repaint; paintEvent then draws the fill, focus ring, icon,
 * shortcut and title in that order. Moves while visible are timed, and mousePressEvent uses that
 * time to decide whether the base class gets the press at all.
 */
#include "Panel/MenuRow.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "Panel/PanelState.h"
#include "Theme/FocusRing.h"
#include "Theme/RoundedShapes.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

constexpr int menuRowHeight = 28;
constexpr int iconSide = 16;
constexpr int sidePadding = 8;
constexpr int menuRowSpacing = 8;
constexpr qreal hoverRadius = 5;
constexpr int dividerMargin = 2;

}  // namespace

MenuRow::MenuRow(const QString& title, LineIcon icon, const QKeySequence& shortcut, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      shortcut_(shortcut),
      shortcutText_(shortcut.toString(QKeySequence::NativeText)) {
    setText(title);
    setFont(Theme::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(menuRowHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

QSize MenuRow::sizeHint() const {
    // Without a shortcut this is 2 * 8 + 16 + 8 = 40 plus the title's width; a shortcut adds 8 and
    // its own width.
    int width = 2 * sidePadding + iconSide + menuRowSpacing + fontMetrics().horizontalAdvance(text());
    if (!shortcutText_.isEmpty())
        width += menuRowSpacing + QFontMetrics(Theme::caption()).horizontalAdvance(shortcutText_);
    return {width, menuRowHeight};
}

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that it dims the icon, the title and the shortcut alike.
    painter.setOpacity(isEnabled() ? 1 : 0.45);
    const QRectF shape(rect());
    if (hovered_ && isEnabled()) {
        QColor fill = Theme::text.of(*this);
        fill.setAlphaF(0.08f);
        painter.fillPath(roundedRect(shape, hoverRadius), fill);
    }
    paintFocusRing(painter, *this, hoverRadius);
    // `content` shrinks as parts are placed. In a row 276 wide it runs from 8 to 268, then from 32
    // once the icon and its gap are taken, which leaves 236 for the title and the shortcut.
    QRectF content = shape.adjusted(sidePadding, 0, -sidePadding, 0);
    paintCentredLineIcon(painter, icon_, iconSide, QRectF(content.left(), content.top(), iconSide, content.height()),
                         Theme::secondaryText.of(*this));
    content.setLeft(content.left() + iconSide + menuRowSpacing);
    if (!shortcutText_.isEmpty()) {
        painter.setFont(Theme::caption());
        painter.setPen(Theme::secondaryText.of(*this));
        const qreal shortcutWidth = QFontMetricsF(Theme::caption()).horizontalAdvance(shortcutText_);
        painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, shortcutText_);
        // The shortcut is placed first because the title is elided to what remains.
        content.setRight(content.right() - shortcutWidth - menuRowSpacing);
    }
    painter.setFont(font());
    painter.setPen(Theme::text.of(*this));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(content.width())));
}

void MenuRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Only a move seen on screen: the places a hidden panel takes before it shows are none.
void MenuRow::moveEvent(QMoveEvent* event) {
    // The steady clock does not jump when the system time is changed.
    if (isVisible()) movedAt_ = std::chrono::steady_clock::now();
    QAbstractButton::moveEvent(event);
}

void MenuRow::mousePressEvent(QMouseEvent* event) {
    // Stays empty when the row has not moved while shown.
    std::optional<std::chrono::steady_clock::duration> sinceMove;
    if (movedAt_) sinceMove = std::chrono::steady_clock::now() - *movedAt_;
    // Without the base call the button does not go down, so the release that follows makes no
    // click. Accepting the event keeps the press from passing to the parent widget.
    if (!rowTakesPress(sinceMove)) return event->accept();
    QAbstractButton::mousePressEvent(event);
}

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // That is 1 + 2 * 2 = 5 high, with the line painted at y = 2.
    setFixedHeight(1 + 2 * dividerMargin);
}

void MenuDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, dividerMargin, width(), 1), Theme::border.of(*this));
}

}  // namespace ruvel
