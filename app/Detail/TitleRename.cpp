/*
 * Keeps the text of an open title rename and sends it to the model. Both start and a returning
 * draft go through restore, whose count save carries into its success callback.
 */
#include "Detail/TitleRename.h"

namespace ruvel {

void TitleRename::start(const LocalRecordingDetail& detail) { restore({detail.title.value_or(""), std::nullopt}); }

void TitleRename::close() {
    renaming.set(std::nullopt);
    cursor.reset();
}

std::optional<TypedText> TitleRename::draft() const {
    if (!renaming.get()) return std::nullopt;
    return TypedText{*renaming.get(), cursor};
}

void TitleRename::restore(const TypedText& draft) {
    ++rename_;
    cursor = draft.cursor;
    renaming.set(draft.text);
}

void TitleRename::save(AppModel& model) {
    // An empty title is still an open rename and is sent; only nullopt stops here.
    if (!renaming.get() || model.busyExplanation(DetailText::Action::save)) return;
    model.edit(RecordingChange::title(*renaming.get()),
               [this, alive = std::weak_ptr<const int>(lifetime_), rename = rename_, &model,
                id = model.openRecordingID.get().value_or(""), saved = *renaming.get()] {
                   // Tested before any member is read, since `this` may be gone by then.
                   if (!alive.lock()) {
                       dropSaved(model.pageDrafts, id, std::nullopt, saved);
                   } else if (rename_ == rename) {
                       close();
                   }
               });
}

}  // namespace ruvel
