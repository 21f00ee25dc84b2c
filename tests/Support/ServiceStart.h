#pragma once
// How long a test's own service (a sound server, an X server, a bus) may take
// to answer after it was started. Idle, Xvfb answers in a third of a second;
// on two cores that busy tests share, it took from 2 s to over 10 s.

#include <chrono>
#include <string>

namespace ruvel::test {

inline constexpr auto serviceStartLimit = std::chrono::seconds(60);

// "within 60 s", for the failure that names the service.
inline std::string withinStartLimit() { return "within " + std::to_string(serviceStartLimit.count()) + " s"; }

}  // namespace ruvel::test
