#pragma once
// Turns the GUI thread's event loop until a condition holds: the way an
// application test waits for queued calls, timers and socket notifiers.

#include <chrono>
#include <functional>

namespace ruvel::test {

// Processes events until `done()` holds; false when `deadline` passes first.
// `done` is checked before each turn and after the last.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Whether the caller runs on the application's (GUI) thread.
bool onGuiThread();

}  // namespace ruvel::test
