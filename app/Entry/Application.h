#pragma once
// The program: the Qt application with its names and the event loop, which
// runs until the application quits. main.cpp is this call alone, so a test
// runs the same program in a process of its own.

namespace ruvel {

// `argc` and `argv` must outlive the call, as Qt keeps them. Returns the exit code.
int runApplication(int& argc, char** argv);

}  // namespace ruvel
