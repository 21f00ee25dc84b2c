#pragma once
// The Overview's sync card: the last sync and how it ended, the archive's
// counts, the interval of the periodic sync, the progress of a running pass
// job and "Sync now". Follows the snapshot, the configuration and the
// running job's progress.

#include <vector>

#include "Base/Published.h"
#include "Window/OverviewCard.h"
#include "Window/OverviewState.h"

namespace ruvel {

class AppModel;
class JobProgressView;
class ThemeLabel;

class SyncSection : public OverviewCard {
public:
    explicit SyncSection(AppModel& model, QWidget* parent = nullptr);

private:
    void update();
    void updateProgress();

    AppModel& model_;
    Formats formats_;
    ThemeLabel* lastSync_;
    ThemeLabel* counts_;
    ThemeLabel* interval_;
    JobProgressView* progress_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
