#pragma once
// What a warning's row shows: the icon by whether the warning needs the
// user, and the one control its action asks for with that control's title
// and state. The texts of the buttons are these, with the desktop's words
// for its settings. Pure; nothing here fails.

#include <optional>
#include <string>

#include "Base/JobKind.h"
#include "Status/Warning.h"
#include "Theme/LineIcon.h"
#include "Theme/Theme.h"

namespace ruvel {

struct WarningControl {
    std::string title;
    // The job a job button starts; none for a plain button.
    std::optional<JobKind> job;
    // A job button while its job runs.
    bool spinner = false;
    bool enabled = false;
    bool operator==(const WarningControl&) const = default;
};

struct WarningRowState {
    LineIcon icon = LineIcon::info;
    ThemeColor iconColor = Theme::secondaryText;
    std::optional<WarningControl> control;
    bool operator==(const WarningRowState&) const = default;
};

// `offered`: the model's `offers` for the warning, which leaves out a button
// for a page of the desktop's settings this desktop lacks.
WarningRowState warningRowState(const Warning& warning, std::optional<JobKind> running, bool hasCoordinator,
                                bool offered);

}  // namespace ruvel
