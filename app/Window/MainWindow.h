#pragma once
// The content of the main window: the sidebar (199 px on `sidebar`), a 1 px
// rule and the detail area on `background`, which holds exactly one pane:
// the one the model's `pane` names, built anew each time the pane changes and
// destroyed when it leaves, so a pane's own state starts afresh. Never
// smaller than 720 by 480. Its host destroys it when the window closes, and
// its end tells the model the window closed, once. Tab goes through its
// controls in reading order (ReadingOrder.h).

#include <QPointer>
#include <QWidget>

#include "Base/Published.h"
#include "Shell/MainPane.h"

namespace ruvel {

class AppModel;
class Sidebar;

class MainWindow : public QWidget {
public:
    static constexpr QSize minimumSize{720, 480};

    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    Sidebar& sidebar() const { return *sidebar_; }
    // The pane shown now.
    QWidget* pane() const { return pane_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void showPane(MainPane pane);

    AppModel& model_;
    Sidebar* sidebar_;
    QWidget* detail_;
    QPointer<QWidget> pane_;
    Observation paneObservation_;
};

}  // namespace ruvel
