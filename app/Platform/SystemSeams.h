#pragma once
// The seams of the application model as the program has them on this
// computer: the core's coordinator, the core's recorder over the sound
// server and this session's screen capture with its picker (loaded with their
// module at the first use of a device), the desktop's notifications,
// autostart entry, programs and settings pages, QtMultimedia for the player
// (loaded with its module at the first playback), logind's sleep and wake,
// and the on-device speech engine where it is built. Needs the QApplication.

#include <memory>

#include "Base/Environment.h"
#include "Platform/LogindSleepMonitor.h"
#include "Shell/AppSeams.h"

namespace ruvel {

// `sleepMonitor` tells the services of each sleep and wake.
AppSeams systemSeams(const Environment& environment, std::shared_ptr<LogindSleepMonitor> sleepMonitor);

}  // namespace ruvel
