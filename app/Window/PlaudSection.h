#pragma once
// The Overview's Plaud card: whether the program is logged in to the account
// and until when, with the one action that fits (log in, log out, or cancel a
// login that waits for the browser). Follows the running job, the snapshot
// and the account's name.

#include <vector>

#include "Base/Published.h"
#include "Window/OverviewCard.h"
#include "Window/OverviewState.h"

namespace ruvel {

class AppModel;
class DesignButton;
class JobButton;
class Spinner;
class ThemeLabel;

class PlaudSection : public OverviewCard {
public:
    explicit PlaudSection(AppModel& model, QWidget* parent = nullptr);

private:
    void update();

    AppModel& model_;
    Formats formats_;
    QWidget* waiting_;
    ThemeLabel* line_;
    ThemeLabel* validUntil_;
    DesignButton* cancel_;
    JobButton* logOut_;
    JobButton* logIn_;
    std::vector<Observation> observations_;
};

}  // namespace ruvel
