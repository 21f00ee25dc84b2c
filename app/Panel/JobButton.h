#pragma once
// The button that starts one kind of job, over the model's running job: a
// spinner in a 28 by 28 frame takes its place while that job runs (or while
// `isRunning`, when the caller gives it, says so), and it is disabled while
// any job runs or without a coordinator. It stays as large as the button
// while the spinner shows. Rebuilt when the running job changes.

#include <QWidget>
#include <functional>
#include <optional>

#include "Base/JobKind.h"
#include "Base/Published.h"

namespace ruvel {

class AppModel;
class DesignButton;
class Spinner;

class JobButton : public QWidget {
public:
    JobButton(AppModel& model, const QString& title, JobKind kind, bool primary, std::function<void()> action,
              std::optional<bool> isRunning = std::nullopt, QWidget* parent = nullptr);

    DesignButton& button() { return *button_; }
    // The running state the caller gives from now on; none leaves it to the model's running job.
    void setRunning(std::optional<bool> isRunning);
    const Spinner& spinner() const { return *spinner_; }

private:
    void rebuild();

    AppModel& model_;
    JobKind kind_;
    std::optional<bool> isRunning_;
    DesignButton* button_;
    Spinner* spinner_;
    Observation running_;
};

}  // namespace ruvel
