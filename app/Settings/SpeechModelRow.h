#pragma once
// The "Model files" row of the on-device speech engine: the chosen model's
// status with "Download" and "Remove", or, while a download runs, its bar,
// its line and "Cancel" (SpeechModelRowState.h says what shows when). It
// reads the status whenever it is shown and whenever the draft's model
// changes, through the model's refreshSpeechModel, and once more for the
// chosen model when a status of another one arrives. Every action is the
// model's: the row keeps no state of its own.

#include <QProgressBar>
#include <cstdint>
#include <string>
#include <utility>

#include "Settings/SettingsSection.h"
#include "Settings/SpeechModelRowState.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Views/KeyedTask.h"

namespace ruvel {

class SpeechModelRow final : public SettingsRow {
public:
    explicit SpeechModelRow(AppModel& model, QWidget* parent = nullptr);

    SpeechModelRowView shown() const { return shown_; }

    QProgressBar& bar() const { return *bar_; }
    ThemeLabel& statusLine() const { return *status_; }
    DesignButton& download() const { return *download_; }
    DesignButton& remove() const { return *remove_; }
    DesignButton& cancel() const { return *cancel_; }

private:
    // The chosen model and how often it was asked for again after another's status came.
    using Reading = std::pair<std::string, std::uint64_t>;

    SpeechModelRowInput input() const;
    void update();

    AppModel& model_;
    QProgressBar* bar_;
    ThemeLabel* status_;
    DesignButton* download_;
    DesignButton* remove_;
    DesignButton* cancel_;
    KeyedTask<Reading>* reading_ = nullptr;
    // The model asked for again after another's status, so that it is asked for once.
    std::string askedAgain_;
    SpeechModelRowView shown_;
};

}  // namespace ruvel
