#pragma once
// The main window's sidebar: the brand row (the mark on its tile and the
// name) over one row per pane. The selected pane is the model's `pane`, never
// the sidebar's own: a click writes it (the model tells nobody when it already
// holds that pane) and any writer of it moves the highlight.

#include <QAbstractButton>
#include <QWidget>
#include <vector>

#include "Base/Published.h"
#include "Shell/MainPane.h"
#include "Theme/LineIcon.h"
#include "Theme/Theme.h"

namespace ruvel {

class AppModel;

LineIcon paneIcon(MainPane pane);

// How a row is drawn: its fill (a colour at an opacity, 0 for none), and the
// colours of its icon and title. Pure.
struct SidebarRowLook {
    ThemeColor fill = Theme::text;
    double fillOpacity = 0;
    ThemeColor iconColor = Theme::secondaryText;
    ThemeColor titleColor = Theme::text;
    bool operator==(const SidebarRowLook&) const = default;
};

// Selected: the accent fill whether hovered or not.
SidebarRowLook sidebarRowLook(bool selected, bool hovered);

// One pane's row: 30 px high across the sidebar, the whole rounded row
// clickable, a stop of Tab; a selected row tells accessibility it is selected.
class SidebarRow : public QAbstractButton {
public:
    explicit SidebarRow(MainPane pane, QWidget* parent = nullptr);

    MainPane pane() const { return pane_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MainPane pane_;
    bool selected_ = false;
    bool hovered_ = false;
};

class Sidebar : public QWidget {
public:
    static constexpr int fixedWidth = 199;

    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    const std::vector<SidebarRow*>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void select(MainPane pane);

    std::vector<SidebarRow*> rows_;
    Observation pane_;
};

}  // namespace ruvel
