#pragma once
// The chooser of the model of one role (speech to text, cleanup, summary):
// a provider menu ("None" first when allowed, then the providers offering
// the capability that are ready or chosen), and, with a provider chosen, the
// model picker beside it and the picker's status under both. It edits one
// model choice of the model's settings draft: choosing the provider already
// chosen keeps the model, another one replaces the choice with `draft` of it.

#include <QComboBox>
#include <functional>

#include "Config/SettingsDraft.h"
#include "Settings/ModelPicker.h"
#include "Settings/ModelPickerStatus.h"
#include "Shell/AppModel.h"

namespace ruvel {

class ModelSelector final : public QWidget {
public:
    using Choice = SettingsDraft::ModelDraft SettingsDraft::*;
    using Draft = std::function<SettingsDraft::ModelDraft(const std::optional<ModelProvider>& provider)>;

    // The provider with an empty model.
    static SettingsDraft::ModelDraft emptyModel(const std::optional<ModelProvider>& provider);

    ModelSelector(AppModel& model, Choice choice, ModelCapability capability, bool allowsNone, Draft draft = emptyModel,
                  QWidget* parent = nullptr);

    QComboBox& providers() const { return *providers_; }
    ModelPicker& picker() const { return *picker_; }
    ModelPickerStatus& status() const { return *status_; }

private:
    const SettingsDraft::ModelDraft& choice() const;
    void write(SettingsDraft::ModelDraft choice);
    void update();

    AppModel& model_;
    Choice choice_;
    ModelCapability capability_;
    bool allowsNone_;
    Draft draft_;
    QComboBox* providers_;
    ModelPicker* picker_;
    ModelPickerStatus* status_;
};

}  // namespace ruvel
