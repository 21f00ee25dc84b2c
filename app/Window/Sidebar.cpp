/*
 * Draws the sidebar and keeps its highlight in step with the model's pane. A press, whether by
 * mouse, Space or an accessibility client, ends in the button's clicked signal, which writes the
 * model; the subscription then calls select(), and that alone marks the rows. Each row paints
 * itself from its selected and hovered flags through sidebarRowLook(), and reports a change of
 * selection to accessibility.
 */
#include "Window/Sidebar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

#include "Shell/AppModel.h"
#include "Theme/FocusRing.h"
#include "Theme/MarkShape.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

constexpr int rowHeight = 30;
constexpr int rowPadding = 8;
constexpr int iconSide = 16;
constexpr qreal rowRadius = 6;
constexpr int tileSide = 28;
constexpr qreal tileRadius = 7;
constexpr int markSide = 22;

// A row as a pressable button that says whether it is the selected pane.
class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    // The full title, even where the painted one is cut short.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return row().text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row().selected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // click() emits the same signal as a mouse click, so this press also goes through the model.
    // The const_cast is needed because row() gives only const access.
    void doAction(const QString& name) override {
        if (name == pressAction()) const_cast<SidebarRow&>(row()).click();
    }

private:
    const SidebarRow& row() const { return static_cast<const SidebarRow&>(*widget()); }
};

// SidebarRow has no Q_OBJECT, so the class name passed in cannot tell it apart and the cast
// decides. Null for other objects leaves them to Qt's other factories.
QAccessibleInterface* sidebarRowAccessible(const QString&, QObject* object) {
    auto* row = dynamic_cast<SidebarRow*>(object);
    return row ? new SidebarRowAccessible(row) : nullptr;
}

// The mark on its tile: the arch in white and the bars in the recording colour.
class MarkTile : public QWidget {
public:
    MarkTile() { setFixedSize(tileSide, tileSide); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(rect(), tileRadius), Theme::markTile.of(*this));
        // Centres the mark: (28 - 22) / 2 leaves 3 px on each side. Dividing by 2.0 keeps the half
        // pixel should the difference become odd.
        const QRectF frame((tileSide - markSide) / 2.0, (tileSide - markSide) / 2.0, markSide, markSide);
        painter.fillPath(MarkShape{MarkShape::Inner::none, true}.path(frame), Qt::white);
        painter.fillPath(MarkShape{MarkShape::Inner::bars, false}.path(frame), Theme::record.of(*this));
    }
};

}  // namespace

LineIcon paneIcon(MainPane pane) {
    switch (pane) {
    case MainPane::overview: return LineIcon::overview;
    case MainPane::recordings: return LineIcon::recordings;
    case MainPane::settings: return LineIcon::settings;
    case MainPane::diagnostics: return LineIcon::diagnostics;
    }
    return LineIcon::overview;
}

// Selection wins over hovering. An unselected row under the pointer gets its text colour at 6 % as
// fill, otherwise opacity 0, which paintEvent() takes as no fill.
SidebarRowLook sidebarRowLook(bool selected, bool hovered) {
    if (selected) return {Theme::accent, 1, Theme::onAccent, Theme::onAccent};
    return {Theme::text, hovered ? 0.06 : 0, Theme::secondaryText, Theme::text};
}

SidebarRow::SidebarRow(MainPane pane, QWidget* parent) : QAbstractButton(parent), pane_(pane) {
    // A static local, so the factory is installed once per process, with the first row, however
    // many rows follow.
    static const bool factoryInstalled = (QAccessible::installFactory(sidebarRowAccessible), true);
    (void)factoryInstalled;
    setText(QString::fromUtf8(title(pane)));
    setFont(Theme::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
    setAttribute(Qt::WA_Hover);
    // Reached by Tab, and Space chooses it; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
}

void SidebarRow::setSelected(bool selected) {
    // Returning here keeps accessibility clients from hearing of a change that did not happen;
    // select() calls this on every row.
    if (selected_ == selected) return;
    selected_ = selected;
    // The event says which flag changed, not its new value. Clients read that from state(), so
    // selected_ is set before the event goes out.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

QSize SidebarRow::sizeHint() const {
    // Padding, icon, gap, title, padding: 8 + 16 + 8 + title + 8, so 40 px plus the title's width.
    return {2 * rowPadding + iconSide + rowPadding + fontMetrics().horizontalAdvance(text()), rowHeight};
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SidebarRowLook look = sidebarRowLook(selected_, hovered_);
    if (look.fillOpacity > 0) {
        QColor fill = look.fill.of(*this);
        fill.setAlphaF(float(look.fillOpacity));
        painter.fillPath(roundedRect(rect(), rowRadius), fill);
    }
    // Painted after the fill, which would otherwise cover it.
    paintFocusRing(painter, *this, rowRadius);
    QRectF content = QRectF(rect()).adjusted(rowPadding, 0, -rowPadding, 0);
    paintCentredLineIcon(painter, paneIcon(pane_), iconSide,
                         QRectF(content.left(), content.top(), iconSide, content.height()), look.iconColor.of(*this));
    // The title starts at 8 + 16 + 8 = 32 px. In a 179 px row (the sidebar's 199 less two margins
    // of 10) it has 179 - 32 - 8 = 139 px before it is elided.
    content.setLeft(content.left() + iconSide + rowPadding);
    painter.setFont(font());
    painter.setPen(look.titleColor.of(*this));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(content.width())));
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The widgets made here without a parent get the sidebar as theirs once their layout joins
// `column`, so Qt deletes them with it. `model` is kept by reference in the click handlers and
// must outlive the sidebar's use of it.
Sidebar::Sidebar(AppModel& model, QWidget* parent) : QWidget(parent) {
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 14, 10, 14);
    column->setSpacing(18);
    column->addSpacing(16);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(4, 0, 4, 0);
    brand->setSpacing(8);
    brand->addWidget(new MarkTile);
    QFont name = font();
    name.setPixelSize(14);
    name.setWeight(QFont::DemiBold);
    brand->addWidget(new ThemeLabel(MarkShape::accessibleName, name, Theme::text), 1);
    column->addLayout(brand);

    auto* list = new QVBoxLayout;
    list->setSpacing(2);
    for (MainPane pane : mainPaneTable.allCases()) {
        auto* row = new SidebarRow(pane);
        row->setObjectName(QString::fromUtf8(mainPaneTable.toRaw(pane)) + "Row");
        // Only writes the model; the highlight moves through the subscription below. `pane` is
        // captured by value because the loop variable is gone by the time of a click.
        QObject::connect(row, &QAbstractButton::clicked, this, [&model, pane] { model.pane.set(pane); });
        list->addWidget(row);
        rows_.push_back(row);
    }
    column->addLayout(list);
    column->addStretch(1);

    // Needs the rows made above, and shows the current pane without waiting for a first change.
    select(model.pane.get());
    pane_ = model.pane.subscribe([this](MainPane pane) { select(pane); });
}

void Sidebar::select(MainPane pane) {
    // Goes over all the rows, so the old one is cleared along with marking the new; rows already
    // right return early from setSelected().
    for (SidebarRow* row : rows_) row->setSelected(row->pane() == pane);
}

// The colour is looked up at every paint, so a repaint picks up a changed scheme.
void Sidebar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::sidebar.of(*this)); }

}  // namespace ruvel
