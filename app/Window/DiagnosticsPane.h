#pragma once
// The main window's Diagnostics pane: the results of the program's checks,
// read again each time the pane comes into view and on "Run again", the
// copy of the journal command that shows the log, the full-check job, and
// the developer section, revealed by three clicks on "Checks" or by the
// environment. The model guards against overlapping runs and makes every
// message; the pane only lays them out. Without settings no check can run:
// "Run again" is disabled and the list says why. The model outlives the pane.

#include <QWidget>
#include <vector>

#include "Base/Published.h"
#include "Window/DiagnosticsPaneState.h"

class QScrollArea;
class QVBoxLayout;

namespace ruvel {

class AppModel;
class DesignButton;
class Spinner;
class ThemeLabel;

class DiagnosticsPane final : public QWidget {
public:
    explicit DiagnosticsPane(AppModel& model, QWidget* parent = nullptr);

    const DiagnosticsView& state() const { return state_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeBody();
    void showChecks();
    void showState();

    AppModel& model_;
    bool copied_ = false;
    bool showDeveloper_ = false;
    ClickRun clicks_;
    DiagnosticsView state_;

    DesignButton* copy_;
    Spinner* spinner_;
    DesignButton* runAgain_;
    ThemeLabel* heading_;
    QVBoxLayout* rows_;
    QScrollArea* scroll_;
    QWidget* placeholder_;
    ThemeLabel* placeholderText_;
    QWidget* developer_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
