#pragma once
// The program's one screen picker as the recorder uses it, on the executor:
// shown for a mode, one pick at a time, and set inactive. A pick while
// another is shown gives none at once and leaves the shown one alone. A
// cancel or a failure gives none and sets the picker inactive; a failure
// to show the picker is logged with its code. A picked content keeps the
// picker active until its screen recorder ends, or until the recorder finds
// it cannot make one. The program keeps it as long as any pick runs.

#include <optional>
#include <stop_token>

#include "Base/Published.h"
#include "Base/Task.h"
#include "Record/ContentFilter.h"
#include "Record/RecordingMode.h"
#include "Record/ScreenPicker.h"

namespace ruvel {

class ScreenPicking {
public:
    explicit ScreenPicking(ScreenPicker& picker) : picker_(picker) {}
    ScreenPicking(const ScreenPicking&) = delete;
    ScreenPicking& operator=(const ScreenPicking&) = delete;

    // The content the user picked, or none. `stop` closes the picker as a
    // cancel; the waiting task's own stop gives up the wait (Cancelled).
    Task<std::optional<ContentFilter>> pick(RecordingMode mode, std::stop_token stop = {});
    void deactivate(const std::optional<ContentFilter>& filter) { picker_.deactivate(filter); }
    // The picker is shown: from just before it is asked to show until its answer.
    const Published<bool>& picking() const { return picking_; }

private:
    ScreenPicker& picker_;
    Published<bool> picking_{false};
};

}  // namespace ruvel
