#pragma once
// The "API keys" section of the Settings pane: a row for each provider that
// needs a key (keyProviders), saying whether the key is stored, comes from the
// environment or cannot be read, with its key field, "Save", "Cancel",
// "Change…" and "Remove" as KeyRowState.h says; under the card, the note that
// keys are stored apart from the pane's Save. Every key is saved and removed
// as a job of the model; the rows keep only the text being typed. The key
// fields' focus is the pane's, bound under each row's provider.
//
// A row fits its width: its name and caption beside the controls with a
// 190 px key field when they fit, otherwise stacked above them with a field
// of 120 to 260 px. The two arrangements each have their controls and show
// the same typed text.

#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "Models/ModelProvider.h"
#include "Panel/JobButton.h"
#include "Settings/KeyRowState.h"
#include "Settings/SettingsSection.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Views/FitChoice.h"
#include "Views/FocusBinding.h"

namespace ruvel {

class KeyRow;

// The controls of one arrangement of a key row, in their order.
class KeyControls final : public QWidget {
public:
    KeyControls(KeyRow& row, AppModel& model, ModelProvider provider, std::optional<int> fieldWidth,
                QWidget* parent = nullptr);

    QLineEdit& field() const { return *field_; }
    JobButton& save() const { return *save_; }
    DesignButton& cancel() const { return *cancel_; }
    DesignButton& change() const { return *change_; }
    JobButton& remove() const { return *remove_; }

    void show(const KeyRowView& view, bool saveable, bool saveRunning, bool removeRunning, bool jobRunning);

private:
    QLineEdit* field_;
    JobButton* save_;
    DesignButton* cancel_;
    DesignButton* change_;
    JobButton* remove_;
};

class KeyRow final : public QWidget {
public:
    KeyRow(AppModel& model, FocusBinding<ModelProvider>& focus, ModelProvider provider, bool first,
           QWidget* parent = nullptr);

    ModelProvider provider() const { return provider_; }
    bool first() const { return first_; }
    KeyRowView shown() const { return shown_; }
    const std::string& keyText() const { return keyText_; }
    // The controls of the arrangement shown now, and of each one.
    KeyControls& controls() const;
    KeyControls& wide() const { return *wide_; }
    KeyControls& narrow() const { return *narrow_; }
    FitChoice& fit() const { return *fit_; }

    // The row's actions: "Save" and Return in the field, "Cancel", "Change…", "Remove".
    void save();
    void cancel();
    void change();
    void remove();
    // The user typed into one arrangement's field.
    void typed(const std::string& text);

private:
    bool editing() const;
    void setEditing(bool editing);
    void setKeyText(std::string text);
    void releaseFocus();
    void update();

    AppModel& model_;
    FocusBinding<ModelProvider>& focus_;
    ModelProvider provider_;
    bool first_;
    std::string keyText_;
    KeyControls* wide_;
    KeyControls* narrow_;
    SettingsRow* wideRow_;
    ThemeLabel* narrowCaption_;
    FitChoice* fit_;
    KeyRowView shown_;
};

class KeysSection final : public QWidget {
public:
    KeysSection(AppModel& model, FocusBinding<ModelProvider>& focus, QWidget* parent = nullptr);

    const std::vector<KeyRow*>& rows() const { return rows_; }
    // The row of a provider that needs a key.
    KeyRow& row(ModelProvider provider) const;

private:
    std::vector<KeyRow*> rows_;
};

}  // namespace ruvel
