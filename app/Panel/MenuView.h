#pragma once
// The tray panel's content, 300 px wide, for the host window of the tray
// icon to embed: the settings error, the warnings, the recording section,
// the state of the program with the running job's progress and the sync
// button, then "Open Ruvel" (Ctrl+O), "Open archive" and "Quit Ruvel"
// (Ctrl+Q); Ctrl+, opens the settings. Each show asks the model to refresh
// and shows the old values until the new ones come. A command that leads
// elsewhere hides the window holding the view first (Panel/PanelCommands.h).
// Rebuilt from the model's values when one changes. Tab goes through its
// controls in reading order (ReadingOrder.h), the view itself no stop, and
// Return presses the focused control as Space does: the panel has no
// default action. The focus on the sync button stays in its place while the
// button gives way to a job: on the job's "Cancel", and back on the button
// when it comes back (FocusPlace.h).

#include <QWidget>
#include <functional>
#include <vector>

#include "Base/Published.h"
#include "Panel/PanelCommands.h"

class QVBoxLayout;

namespace ruvel {

class AppModel;
class DesignButton;
class FocusPlace;
class JobProgressView;
class MenuDivider;
class MenuRow;
class RecordingSection;
class Spinner;
class Dot;
class ThemeLabel;

class MenuView : public QWidget {
public:
    // `quit` hands the quit to the application's quit controller.
    MenuView(AppModel& model, std::function<void()> quit, QWidget* parent = nullptr);

    // 300 wide and as high as the wrapped texts need at that width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    void rebuildWarnings();
    // Hides the panel first when `command` leads elsewhere.
    void give(PanelCommand command, const std::function<void()>& action);
    void closePanel();

    AppModel& model_;
    ThemeLabel* configError_;
    MenuDivider* configDivider_;
    QWidget* warnings_;
    QVBoxLayout* warningRows_;
    MenuDivider* warningsDivider_;
    Dot* dot_;
    ThemeLabel* headline_;
    ThemeLabel* lastSync_;
    JobProgressView* progress_;
    ThemeLabel* detail_;
    ThemeLabel* message_;
    DesignButton* cancelLogin_;
    DesignButton* sync_;
    Spinner* syncSpinner_;
    MenuRow* openArchive_;
    FocusPlace* syncPlace_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
