/*
 * The recording's time follows the name after one space; without a recording the name stands
 * alone.
 */
#include "Entry/TrayText.h"

#include "Theme/MarkShape.h"

namespace ruvel {

std::string trayToolTip(const std::optional<RecordingText>& recording) {
    std::string tip = MarkShape::accessibleName;
    if (recording) tip += " " + recording->time;
    return tip;
}

}  // namespace ruvel
