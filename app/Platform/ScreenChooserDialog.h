#pragma once
// The X server's window and display picker: a list dialog of the choices,
// shown on the GUI thread whichever thread asks. Choosing an entry (a double
// click or OK) answers its index; closing the dialog or a stop answers a
// cancel. Each request is answered exactly once.

#include <QObject>

#include "capture/ScreenChooser.h"

namespace ruvel {

// The line of a choice in the list: its title and its size in pixels.
std::string screenChoiceLine(const ScreenChoice& choice);

class ScreenChooserDialog final : public ScreenChooser {
public:
    void choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token stop,
                std::function<void(std::optional<std::size_t>)> done) override;

private:
    // Where the dialogs are made: the GUI thread.
    QObject context_;
};

}  // namespace ruvel
