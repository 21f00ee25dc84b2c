/*
 * Keeps the one turn being corrected and sends its text to the model as a change to its base
 * turns. Opening and returning drafts share restore, which numbers the edit; save's callback
 * compares that number before closing.
 */
#include "Detail/TurnEditor.h"

#include <QPointer>

namespace ruvel {

void TurnEditor::open(const Transcript::Turn& shown) {
    takesFocus = true;
    restore({shown.id, shown.baseTurns, {shown.text, std::nullopt}});
}

void TurnEditor::close() {
    turn.set(std::nullopt);
    text.set({});
    cursor.reset();
}

std::optional<TurnDraft> TurnEditor::draft() const {
    if (!turn.get()) return std::nullopt;
    return TurnDraft{*turn.get(), baseTurns.get(), {text.get(), cursor}};
}

void TurnEditor::restore(const TurnDraft& draft) {
    ++edit_;
    // Set before the text is published, because the view reads the cursor when it shows new text.
    cursor = draft.typed.cursor;
    turn.set(draft.turn);
    baseTurns.set(draft.baseTurns);
    text.set(draft.typed.text);
}

bool TurnEditor::canSave(const AppModel& model) const {
    return turn.get() && !model.busyExplanation(DetailText::Action::save) && RecordingChange::canSave(text.get());
}

void TurnEditor::save(AppModel& model) {
    if (!canSave(model)) return;
    model.edit(RecordingChange::turnText(baseTurns.get(), text.get()),
               [self = QPointer(this), edit = edit_, &model, id = model.openRecordingID.get().value_or(""),
                shown = *turn.get(), saved = text.get()] {
                   // self is null once the editor is destroyed. Cancel does not raise edit_, so
                   // the turn is tested too.
                   if (!self) {
                       dropSaved(model.pageDrafts, id, shown, saved);
                   } else if (self->edit_ == edit && self->turn.get()) {
                       self->close();
                   }
               });
}

}  // namespace ruvel
