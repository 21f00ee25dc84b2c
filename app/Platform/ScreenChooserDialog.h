#pragma once
// The X11 screen capture's chooser: a top-level dialog of its own (never a
// child of the tray panel, which closes when it loses the focus), opened with
// open() so that nothing waits on it, listing the displays or the windows.
// "Record" or a double-click answers the chosen item; "Cancel", Esc or
// closing the window answer none. Each pick is answered exactly once, and a
// stop on the pick closes its dialog as a cancel, so a quit never waits on a
// dialog nobody answers. choose() may be called on any thread; dialogs live
// and answers come on the thread of `context`, which outlives the chooser.

#include <QDialog>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "capture/ScreenChooser.h"

class QListWidget;
class QPushButton;

namespace ruvel {

class ScreenChooserDialog : public QDialog {
public:
    ScreenChooserDialog(ContentFilter::Kind kind, const std::vector<ScreenChoice>& choices);

    QListWidget& list() { return *list_; }
    QPushButton& recordButton() { return *record_; }
    // The row chosen: the current one when accepted, none otherwise.
    std::optional<std::size_t> chosen() const;

private:
    QListWidget* list_;
    QPushButton* record_;
};

class DialogScreenChooser final : public ScreenChooser {
public:
    explicit DialogScreenChooser(QObject& context);

    void choose(ContentFilter::Kind kind, std::vector<ScreenChoice> choices, std::stop_token stop,
                std::function<void(std::optional<std::size_t>)> done) override;

    // The dialog of the pick in hand, for tests; none between picks.
    ScreenChooserDialog* dialog() const { return dialog_; }

private:
    QObject& context_;
    QPointer<ScreenChooserDialog> dialog_;
};

}  // namespace ruvel
