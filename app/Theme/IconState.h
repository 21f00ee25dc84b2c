#pragma once
// What the tray icon shows of the application: idle, a job working, something
// needing the user's attention, or a meeting being recorded.

namespace ruvel {

enum class IconState { idle, working, attention, recording };

}  // namespace ruvel
