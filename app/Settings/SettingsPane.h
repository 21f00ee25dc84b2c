#pragma once
// The Settings pane of the main window. Its header holds the message (an
// error, else "Saved") and "Save", the window's default action for Return
// typed anywhere but in a key field, which saves its key instead. Below it,
// in a scroll area, the sections General, API keys, Transcription, and
// Cleanup and names. Every row edits the model's settings draft at once, and
// only "Save" stores it; the archive folder is picked through `chooseFolder`,
// which opens at the folder shown (or its nearest parent that exists),
// "Start at login" and the keys act at once. Filling a control from the draft
// never writes back into it.
//
// On each showing the draft is loaded from the settings in use unless it is
// already (edits survive a switch of panes), and the message is cleared. A
// successful save loads the draft again only while it still is the draft
// that was saved: edits made while the save ran stay for the next Save.
// When the settings could not be read at start (no coordinator), the pane
// shows that error above the two things it still has: the "Start at login"
// row, which works without them, and the key rows, which say that the
// settings cannot be read. The rows of the settings file are not shown (they
// would offer defaults that nothing can store) and "Save" is disabled.
// A request for a key field
// (keyFieldRequest) is carried out once a snapshot exists, 50 ms after the
// last request: its row is scrolled to the centre and its field focused.

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Settings/KeyTermsEditor.h"
#include "Settings/KeysSection.h"
#include "Settings/ModelSelector.h"
#include "Settings/NumberField.h"
#include "Settings/SettingsSection.h"
#include "Settings/Switch.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"
#include "Views/FocusBinding.h"
#include "Views/KeyedTask.h"

namespace ruvel {

// Asks the user for one folder, opening at `start`; none when the chooser was
// cancelled or failed.
using FolderChooser =
    std::function<std::optional<std::filesystem::path>(QWidget& parent, const std::filesystem::path& start)>;

// The desktop's chooser of one existing folder.
std::optional<std::filesystem::path> chooseFolderDialog(QWidget& parent, const std::filesystem::path& start);

class SettingsPane final : public QWidget {
public:
    // The identity of the task that focuses a requested key field.
    struct KeyRequestTrigger {
        std::optional<ModelProvider> field;
        bool ready = false;
        bool operator==(const KeyRequestTrigger&) const = default;
    };

    explicit SettingsPane(AppModel& model, FolderChooser chooseFolder = chooseFolderDialog, QWidget* parent = nullptr);

    void save();
    void choose(const std::filesystem::path& folder);
    void load();

    const std::optional<std::string>& error() const { return error_; }
    bool saved() const { return saved_; }
    const std::optional<std::string>& loginError() const { return loginError_; }
    // The key field that has the focus.
    FocusBinding<ModelProvider>& keyFocus() const { return *keyFocus_; }

    DesignButton& saveButton() const { return *saveButton_; }
    ThemeLabel& message() const { return *message_; }
    QScrollArea& scroll() const { return *scroll_; }
    KeysSection& keys() const { return *keys_; }
    // A row by its label.
    QWidget& row(const QString& label) const { return *rows_.at(label); }
    // The switch of a row by the row's label.
    Switch& switchOf(const QString& label) const { return *switches_.at(label); }
    ThemeLabel& folder() const { return *folder_; }
    DesignButton& chooseButton() const { return *chooseButton_; }
    NumberField& interval() const { return *interval_; }
    NumberField& attempts() const { return *attempts_; }
    QLineEdit& warnBelow() const { return *warnBelow_; }
    QLineEdit& localServer() const { return *localServer_; }
    QComboBox& language() const { return *language_; }
    KeyTermsEditor& keyTerms() const { return *keyTerms_; }
    ModelSelector& speech() const { return *speech_; }
    ModelSelector& cleanup() const { return *cleanup_; }
    ModelSelector& summary() const { return *summary_; }

private:
    QWidget* general();
    QWidget* transcription();
    QWidget* processing();
    // The settings were read at start, so they can be shown and stored.
    bool readable() const { return model_.coordinator() != nullptr; }
    SettingsRow* addRow(const QString& label, std::optional<QString> caption, bool first,
                        std::vector<QWidget*> controls);
    // A row whose switch edits the flag `field` picks out of the draft's settings.
    SettingsRow* addSwitch(const QString& label, std::optional<QString> caption, bool first,
                           std::function<bool&(Settings&)> field);
    void edit(const std::function<void(SettingsDraft&)>& change);
    void shown();
    void fill(const SettingsDraft& draft);
    void showHeader();
    void showLogin();
    void commitWarnBelow();
    void setStartAtLogin(bool on);
    Task<void> saving(Settings settings, SettingsDraft draft);
    Task<void> changingLogin(bool on);
    Task<void> focusRequested(KeyRequestTrigger trigger);
    KeyRequestTrigger keyRequest() const;

    AppModel& model_;
    FolderChooser chooseFolder_;
    std::optional<std::string> error_;
    bool saved_ = false;
    std::optional<std::string> loginError_;
    FocusBinding<ModelProvider>* keyFocus_;
    icu::Locale locale_;
    std::map<QString, QWidget*> rows_;
    std::map<QString, Switch*> switches_;
    std::vector<std::function<void(const SettingsDraft&)>> fillSwitches_;
    DesignButton* saveButton_;
    ThemeLabel* message_;
    QScrollArea* scroll_;
    KeysSection* keys_ = nullptr;
    ThemeLabel* folder_ = nullptr;
    DesignButton* chooseButton_ = nullptr;
    NumberField* interval_ = nullptr;
    NumberField* attempts_ = nullptr;
    QLineEdit* warnBelow_ = nullptr;
    QLineEdit* localServer_ = nullptr;
    QComboBox* language_ = nullptr;
    KeyTermsEditor* keyTerms_ = nullptr;
    ModelSelector* speech_ = nullptr;
    ModelSelector* cleanup_ = nullptr;
    ModelSelector* summary_ = nullptr;
    SettingsRow* processingRow_ = nullptr;
    KeyedTask<KeyRequestTrigger>* keyRequest_ = nullptr;
};

}  // namespace ruvel
