#pragma once
// The caption under a model selector with a provider chosen: what stands
// between the user and a usable model (pickerStatusView), with "Add the
// key…", which asks the Settings pane for the provider's key field, or "Try
// again", which loads the list anew. Empty and hidden when the choice is fine.

#include <string>

#include "Settings/ModelPickerState.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

class ModelPickerStatus final : public QWidget {
public:
    ModelPickerStatus(AppModel& model, ModelListKey list, std::string selection, bool allowsNone,
                      QWidget* parent = nullptr);

    void showFor(ModelListKey list, std::string selection);
    PickerStatusView shown() const { return shown_; }

    ThemeLabel& text() const { return *text_; }
    DesignButton& addKey() const { return *addKey_; }
    DesignButton& tryAgain() const { return *tryAgain_; }

private:
    void update();

    AppModel& model_;
    ModelListKey list_;
    std::string selection_;
    bool allowsNone_;
    ThemeLabel* text_;
    DesignButton* addKey_;
    DesignButton* tryAgain_;
    PickerStatusView shown_;
};

}  // namespace ruvel
