#include "Detail/TitleRename.h"

namespace ruvel {

void TitleRename::start(const LocalRecordingDetail& detail) {
    ++rename_;
    renaming.set(detail.title.value_or(""));
}

void TitleRename::close() { renaming.set(std::nullopt); }

void TitleRename::save(AppModel& model) {
    if (!renaming.get() || model.busyExplanation(DetailText::Action::save)) return;
    model.edit(RecordingChange::title(*renaming.get()),
               [this, alive = std::weak_ptr<const int>(lifetime_), rename = rename_] {
                   if (alive.lock() && rename_ == rename) close();
               });
}

}  // namespace ruvel
