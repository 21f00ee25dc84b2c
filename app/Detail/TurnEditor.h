#pragma once
// The turn being corrected on a recording's page: which turn is open, the
// base turns it spans and the text typed, as observable values. Opening a
// turn replaces what was open; closing drops the text and keeps the base
// turns. An open edit leaves with its page as a draft and comes back with it. A save's success closes the editor only while the edit it was
// started from is still the open one: a late success after Cancel and
// another Edit leaves the new typing alone.

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "Base/Published.h"
#include "Shell/AppModel.h"
#include "Shell/PageDraft.h"
#include "Transcript/Transcript.h"

namespace ruvel {

class TurnEditor final : public QObject {
public:
    using QObject::QObject;

    Published<std::optional<std::int64_t>> turn;
    Published<Transcript::BaseTurnRange> baseTurns;
    Published<std::string> text;
    // Where the text box's cursor stands; none until it moved in this edit.
    std::optional<int> cursor;
    // Whether the text box takes the keyboard focus as it next shows: an
    // edit opened does; one back with its page does not when the title's
    // field is to have it.
    bool takesFocus = true;

    // The turn's text as the row shows it.
    void open(const Transcript::Turn& shown);
    void close();
    // The open edit as typed, to open again on the page shown anew; none while none is open.
    std::optional<TurnDraft> draft() const;
    void restore(const TurnDraft& draft);
    // Not while a job runs, nor for a blank text; the text goes as typed.
    bool canSave(const AppModel& model) const;
    void save(AppModel& model);

private:
    // Raised by each open, so that a save knows its own edit.
    std::uint64_t edit_ = 0;
};

}  // namespace ruvel
