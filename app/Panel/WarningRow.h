#pragma once
// One warning as a row of the panel and of the Overview: its icon, its text
// wrapped over as many lines as it needs, and beside the first line the one
// control its action asks for. Follows the model's running job. In the
// panel, a control that leads elsewhere closes the panel before it acts.

#include <QWidget>
#include <functional>

#include "Base/Published.h"
#include "Status/Warning.h"

namespace ruvel {

class AppModel;

class WarningRow : public QWidget {
public:
    // `closePanel` hides the panel holding the row; none outside the panel.
    WarningRow(AppModel& model, Warning warning, std::function<void()> closePanel = {}, QWidget* parent = nullptr);

    const Warning& warning() const { return warning_; }

private:
    void rebuild();
    void act();

    AppModel& model_;
    Warning warning_;
    std::function<void()> closePanel_;
    QWidget* control_ = nullptr;
    Observation running_;
};

}  // namespace ruvel
