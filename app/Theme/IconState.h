#pragma once
// The state the tray icon shows, in the order of the mark's inner shapes:
// nothing to tell, a job running, warnings that need the user, a recording.

namespace ruvel {

enum class IconState { idle, working, attention, recording };

}  // namespace ruvel
