#pragma once
// The naming of one speaker, the content of the popover of a speaker chip
// and of a turn's speaker label: the name field preset with the speaker's
// name, the scope note, the note while a job runs, the failure of a library
// naming and, with a voice sample, a button that shows it in the file
// manager. A numbered speaker is named for this recording by an edit job, a
// speaker of the library in the settings. A save that ends after this
// popover was closed closes nothing: the popover opened since is another one.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Detail/SpeakerNamingState.h"
#include "Shell/AppModel.h"
#include "Status/LocalRecordingDetail.h"

namespace ruvel {

class SpeakerNamePopover final : public QWidget {
public:
    // `close` dismisses the popover: the opener clears its flag.
    SpeakerNamePopover(LocalRecordingDetail::Speaker speaker, AppModel& model, std::function<void()> close,
                       QWidget* parent = nullptr);

    const SpeakerNameState& state() const { return state_; }

private:
    void refresh();
    void save();
    static Task<void> nameInLibrary(QPointer<SpeakerNamePopover> self, AppModel* model, std::string id,
                                    std::string name);

    LocalRecordingDetail::Speaker speaker_;
    AppModel& model_;
    std::function<void()> close_;
    std::optional<std::string> error_;
    SpeakerNameState state_;

    QLineEdit* name_;
    QLabel* note_;
    QLabel* errorText_;
    QPushButton* save_;
};

}  // namespace ruvel
