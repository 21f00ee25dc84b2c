#pragma once
// The rename of a recording's title on its page: the text typed while a
// rename is open, none while none is. Each start is a rename of its own, and
// a save's success closes the field only while the rename it was started
// from is still the open one: a job that ends after Cancel and a new rename
// leaves the new typing alone. An open rename leaves with its page as a
// draft and comes back with it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Published.h"
#include "Shell/AppModel.h"
#include "Shell/PageDraft.h"

namespace ruvel {

class TitleRename {
public:
    // Opens with the title, or empty for a recording without one (never the
    // date shown in its place).
    void start(const LocalRecordingDetail& detail);
    void close();
    // Sends the text exactly as typed; nothing while none is open or a job runs.
    void save(AppModel& model);

    Published<std::optional<std::string>> renaming;
    // Where the field's cursor stands; none until it moved in this rename.
    std::optional<int> cursor;

    // The open rename as typed, to open again on the page shown anew; none while none is open.
    std::optional<TypedText> draft() const;
    void restore(const TypedText& draft);

private:
    // Raised by each start, so that a save knows its own rename.
    std::uint64_t rename_ = 0;
    // Held while the rename lives; a late success after it went does nothing.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ruvel
