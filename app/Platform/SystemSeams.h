#pragma once
// The seams of the application model as the program has them on this
// computer: the core's coordinator, the core's recorder over the sound
// server, the desktop's URL opener, and the on-device speech engine where it
// is built. The notification centre reports itself unavailable, the login
// item not found, and the player only keeps what it was asked to play.

#include "Shell/AppSeams.h"

namespace ruvel {

AppSeams systemSeams();

}  // namespace ruvel
