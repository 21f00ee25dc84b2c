#pragma once
// The program: the Qt application with its names and the event loop, which
// runs until the application quits. main.cpp is this call alone, so a test
// runs the same program in a process of its own, or in its own process with
// a hook that drives it once it is made.

#include <functional>

namespace ruvel {

class AppHost;
class AppModel;

// Called once the program is made, before its event loop runs.
using ApplicationStarted = std::function<void(AppModel& model, AppHost& host)>;

// `argc` and `argv` must outlive the call, as Qt keeps them. Returns the exit code.
int runApplication(int& argc, char** argv, const ApplicationStarted& started = {});

}  // namespace ruvel
