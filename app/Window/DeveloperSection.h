#pragma once
// The developer section of the Diagnostics pane: the status of the
// notifications, the login item, the sync timer and the old background
// service, with a test button for each. It keeps no state: every line
// follows the services' published values. Each time it is shown it reads
// the permission, the login item and then the old service again (off the
// GUI thread); hiding it stops that. The services and the executor outlive it.

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <vector>

#include "Base/Executor.h"
#include "Base/Published.h"
#include "Base/Task.h"
#include "Shell/AppServices.h"

namespace ruvel {

class DeveloperSection final : public QWidget {
public:
    DeveloperSection(AppServices& services, Executor& executor, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void update();
    Task<void> refresh();

    AppServices& services_;
    Executor& executor_;
    QLabel* permission_;
    QLabel* lastAction_;
    QLabel* loginItem_;
    QLabel* loginItemError_;
    QPushButton* scheduler_;
    QLabel* schedulerLine_;
    QLabel* legacyLine_;
    std::vector<Observation> observations_;
    std::optional<TaskHandle<void>> refreshing_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace ruvel
