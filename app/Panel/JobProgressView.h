#pragma once
// The running job's progress: the headline when asked for, a bar only with a
// fraction, and a bottom row with the detail and a "Cancel" that asks a
// stoppable job to stop after the recording in hand, disabled once asked.
// The caller hands in the progress text; the view follows the model's
// running job and progress for the stop.

#include <QWidget>
#include <optional>

#include "Base/JobKind.h"
#include "Base/Published.h"
#include "Status/ProgressText.h"

class QLabel;

namespace ruvel {

class AppModel;
class DesignButton;
class ProgressBar;
class ThemeLabel;

class JobProgressView : public QWidget {
public:
    JobProgressView(AppModel& model, bool headline, QWidget* parent = nullptr);

    void setProgress(const ProgressText& progress);
    // Nothing to show: no headline, bar or bottom row.
    bool empty() const { return empty_; }
    DesignButton& cancelButton() const { return *cancel_; }

private:
    void rebuild();

    AppModel& model_;
    bool headline_;
    ProgressText progress_;
    // The job the "Cancel" asks to stop, as it was when the view was last built.
    std::optional<JobKind> stoppable_;
    bool empty_ = true;
    ThemeLabel* headlineLabel_;
    ProgressBar* bar_;
    QWidget* bottomRow_;
    ThemeLabel* detail_;
    DesignButton* cancel_;
    Observation running_;
    Observation progressObservation_;
};

}  // namespace ruvel
