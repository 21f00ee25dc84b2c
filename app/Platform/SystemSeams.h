#pragma once
// The seams of the application model as the program has them on this
// computer: the core's coordinator, the core's recorder over the sound
// server and this session's screen capture, the desktop's notifications, autostart entry, programs and
// settings pages, QtMultimedia for the player, logind's sleep and wake, and
// the on-device speech engine where it is built. Needs the QApplication.

#include "Base/Environment.h"
#include "Shell/AppSeams.h"

namespace ruvel {

AppSeams systemSeams(const Environment& environment);

}  // namespace ruvel
