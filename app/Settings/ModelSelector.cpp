/*
 * Keeps no copy of the choice: the provider menu, the picker and the status are drawn from one
 * member of the shared settings draft. A pick in the menu or the picker sets a whole new draft in
 * the model, and the reaction to that draft redraws the three widgets through update(). A new
 * snapshot takes the same path, since the offered providers depend on it.
 */
#include "Settings/ModelSelector.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Views/ViewLink.h"
#include "Views/Wheel.h"

namespace ruvel {

namespace {

// The value of "None" in the provider menu.
constexpr int none = -1;

}  // namespace

SettingsDraft::ModelDraft ModelSelector::emptyModel(const std::optional<ModelProvider>& provider) {
    return {provider, ""};
}

ModelSelector::ModelSelector(AppModel& model, Choice choice, ModelCapability capability, bool allowsNone, Draft draft,
                             QWidget* parent)
    : QWidget(parent),
      model_(model),
      choice_(choice),
      capability_(capability),
      allowsNone_(allowsNone),
      draft_(std::move(draft)),
      providers_(new QComboBox) {
    // A provider stands in for the list key while none is chosen: neither part is shown then.
    const ModelListKey list{this->choice().provider.value_or(ModelProvider::local), capability};
    // The callback reads the draft when an id is picked, not the choice seen at construction, so
    // the id joins whichever provider is chosen by then.
    picker_ = new ModelPicker(model, list, this->choice().model, [this](const std::string& id) {
        SettingsDraft::ModelDraft changed = this->choice();
        changed.model = id;
        write(std::move(changed));
    });
    status_ = new ModelPickerStatus(model, list, this->choice().model, allowsNone);
    providers_->setAccessibleName("Provider");
    providers_->setObjectName("provider");
    providers_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    takeWheelOnlyWithFocus(*providers_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    pickers->addWidget(providers_, 0, Qt::AlignVCenter);
    pickers->addWidget(picker_, 0, Qt::AlignVCenter);
    layout->addLayout(pickers);
    layout->setAlignment(pickers, Qt::AlignRight);
    layout->addWidget(status_, 0, Qt::AlignRight);
    // Qt sends activated for the user's picks alone, also when the entry already shown is picked
    // again; choosingProvider gets the current choice to tell that case apart.
    connect(providers_, &QComboBox::activated, this, [this](int index) {
        const int value = providers_->itemData(index).toInt();
        const std::optional<ModelProvider> provider =
            value == none ? std::nullopt : std::optional(static_cast<ModelProvider>(value));
        write(choosingProvider(this->choice(), provider, draft_));
    });
    react<SettingsDraft>(*this, model.settingsDraft, [this](const SettingsDraft&) { update(); });
    react<std::optional<Snapshot>>(*this, model.snapshot, [this](const auto&) { update(); });
    update();
}

const SettingsDraft::ModelDraft& ModelSelector::choice() const { return model_.settingsDraft.get().*choice_; }

// Copies the draft, replaces the member that choice_ points to and sets the copy back, so the rest
// of the draft passes through unchanged.
void ModelSelector::write(SettingsDraft::ModelDraft choice) {
    SettingsDraft changed = model_.settingsDraft.get();
    changed.*choice_ = std::move(choice);
    model_.settingsDraft.set(std::move(changed));
}

void ModelSelector::update() {
    const SettingsDraft::ModelDraft& now = choice();
    {
        // Filled without a word to the draft.
        const QSignalBlocker quiet(providers_);
        providers_->clear();
        if (allowsNone_) providers_->addItem("None", none);
        for (ModelProvider provider : offeredProviders(capability_, now.provider, model_.snapshot.get())) {
            providers_->addItem(QString::fromStdString(std::string(displayName(provider))), int(provider));
        }
        // findData looks for the same int that was stored with the entry. With no provider and no
        // "None" entry it returns -1, which leaves the menu without a current item.
        providers_->setCurrentIndex(providers_->findData(now.provider ? int(*now.provider) : none));
    }
    picker_->setVisible(now.provider.has_value());
    // Without a provider there is no list key to build, so neither showFor() runs.
    if (!now.provider) {
        status_->hide();
        return;
    }
    const ModelListKey list{*now.provider, capability_};
    picker_->showFor(list, now.model);
    status_->showFor(list, now.model);
}

}  // namespace ruvel
