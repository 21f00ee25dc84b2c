#pragma once
// The tray icon's tooltip: the program's name, and the recording time while
// a recording exists (trays show no text beside an icon).

#include <optional>
#include <string>

#include "Record/RecordingText.h"

namespace ruvel {

std::string trayToolTip(const std::optional<RecordingText>& recording);

}  // namespace ruvel
