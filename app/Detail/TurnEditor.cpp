#include "Detail/TurnEditor.h"

#include <QPointer>

namespace ruvel {

void TurnEditor::open(const Transcript::Turn& shown) {
    ++edit_;
    turn.set(shown.id);
    baseTurns.set(shown.baseTurns);
    text.set(shown.text);
}

void TurnEditor::close() {
    turn.set(std::nullopt);
    text.set({});
}

bool TurnEditor::canSave(const AppModel& model) const {
    return turn.get() && !model.busyExplanation(DetailText::Action::save) && RecordingChange::canSave(text.get());
}

void TurnEditor::save(AppModel& model) {
    if (!canSave(model)) return;
    model.edit(RecordingChange::turnText(baseTurns.get(), text.get()), [self = QPointer(this), edit = edit_] {
        if (self && self->edit_ == edit && self->turn.get()) self->close();
    });
}

}  // namespace ruvel
