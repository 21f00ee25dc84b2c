#pragma once
// The program's one screen picker as the recorder uses it, on the executor:
// shown for a mode, one pick at a time, and set inactive. A pick while
// another is shown gives none at once and leaves the shown one alone. A
// cancel or a failure gives none and sets the picker inactive; a failure
// to show the picker is logged with its code. A picked content keeps the
// picker active until its one owner lets it go: the start that asked, the
// screen recorder it was handed to, or whatever held it last as it goes.
// The program keeps the picker as long as any pick runs or content is held.

#include <optional>
#include <stop_token>
#include <utility>

#include "Base/Published.h"
#include "Base/Task.h"
#include "Record/ContentFilter.h"
#include "Record/RecordingMode.h"
#include "Record/ScreenPicker.h"

namespace ruvel {

// A content the user picked, owned from the pick until it is let go: the
// picker's session (the portal's screen cast) ends once, by letGo() or as
// its last holder goes, whichever comes first.
class PickedContent {
public:
    PickedContent(ScreenPicker& picker, ContentFilter filter) : picker_(&picker), filter_(std::move(filter)) {}
    PickedContent(PickedContent&& other) noexcept
        : picker_(std::exchange(other.picker_, nullptr)), filter_(std::move(other.filter_)) {}
    PickedContent& operator=(PickedContent&& other) noexcept {
        if (this != &other) {
            letGo();
            picker_ = std::exchange(other.picker_, nullptr);
            filter_ = std::move(other.filter_);
        }
        return *this;
    }
    PickedContent(const PickedContent&) = delete;
    PickedContent& operator=(const PickedContent&) = delete;
    ~PickedContent() { letGo(); }

    const ContentFilter& filter() const { return filter_; }
    void letGo() noexcept {
        if (ScreenPicker* picker = std::exchange(picker_, nullptr)) picker->deactivate(filter_);
    }

private:
    ScreenPicker* picker_;
    ContentFilter filter_;
};

class ScreenPicking {
public:
    explicit ScreenPicking(ScreenPicker& picker) : picker_(picker) {}
    ScreenPicking(const ScreenPicking&) = delete;
    ScreenPicking& operator=(const ScreenPicking&) = delete;

    // The content the user picked, or none. `stop` closes the picker as a
    // cancel; the waiting task's own stop gives up the wait (Cancelled).
    Task<std::optional<PickedContent>> pick(RecordingMode mode, std::stop_token stop = {});
    // The picker is shown: from just before it is asked to show until its answer.
    const Published<bool>& picking() const { return picking_; }

private:
    ScreenPicker& picker_;
    Published<bool> picking_{false};
};

}  // namespace ruvel
