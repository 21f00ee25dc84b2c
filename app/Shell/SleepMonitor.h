#pragma once
// The computer going to sleep and waking up, as the desktop reports it:
// observers hear of each change, on the GUI thread, while their observation
// lives. The program's monitor listens to logind (Platform) and reports what
// it hears; tests report changes themselves. Nothing here fails.

#include <functional>
#include <optional>

#include "Base/Published.h"

namespace ruvel {

class SleepMonitor {
public:
    enum class Change { willSleep, didWake };
    using Observer = std::function<void(Change)>;

    SleepMonitor() = default;
    virtual ~SleepMonitor() = default;
    SleepMonitor(const SleepMonitor&) = delete;
    SleepMonitor& operator=(const SleepMonitor&) = delete;

    // Calls `observer` at each change until the observation ends.
    Observation observe(Observer observer) const;
    // Tells every observer, also of the same change twice in a row.
    void report(Change change);

private:
    Published<std::optional<Change>> last_;
};

}  // namespace ruvel
