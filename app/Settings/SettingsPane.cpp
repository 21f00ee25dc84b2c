/*
 * Builds the settings page and ties its controls to the shared settings draft. A control's change
 * sets a new draft, and the reaction to it calls fill(), which writes the values back into the
 * controls and shows or hides the rows that depend on them. Save turns the draft into settings and
 * stores them in a task; the draft is then reloaded only if nobody edited it meanwhile. The login
 * switch stands outside the draft and takes effect without Save. A request for a provider's key
 * field runs as a keyed task that waits briefly, scrolls to the row and focuses it.
 */
#include "Settings/SettingsPane.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "Settings/SettingsPaneState.h"
#include "Settings/SpeechModelRow.h"
#include "Shell/StatusPlaceholder.h"
#include "Theme/MessageStrip.h"
#include "Theme/PaneHeader.h"
#include "Theme/PanelFormat.h"
#include "Theme/QtText.h"
#include "Views/Keyboard.h"
#include "Views/ScrollTo.h"
#include "Views/ViewLink.h"
#include "Views/Wheel.h"

namespace ruvel {

namespace {

// The pause before a requested key field is scrolled to; a request replaced or withdrawn within it
// is not carried out.
constexpr auto keyRequestDelay = std::chrono::milliseconds(50);
// The pixels the archive folder's path may take before it is cut.
constexpr int folderWidth = 360;

// A control with a unit after it: "minutes", "hours", "attempts".
QWidget* withUnit(QWidget* control, const QString& unit) {
    auto* pair = new QWidget;
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(control);
    layout->addWidget(new QLabel(unit));
    return pair;
}

QLineEdit* textField(const QString& label, int width) {
    auto* field = new QLineEdit;
    field->setAccessibleName(label);
    field->setFixedWidth(width);
    return field;
}

}  // namespace

// Qt's dialog returns an empty string when the user cancels; it becomes nullopt, and the caller
// then leaves the draft's folder alone.
std::optional<std::filesystem::path> chooseFolderDialog(QWidget& parent, const std::filesystem::path& start) {
    const QString picked = QFileDialog::getExistingDirectory(&parent, "Choose the archive folder", qt(start.string()));
    if (picked.isEmpty()) return std::nullopt;
    return std::filesystem::path(picked.toStdString());
}

// The sections are built before the reactions and the first fill(), because fill() and showLogin()
// use the controls and the row and switch maps that building them sets up.
SettingsPane::SettingsPane(AppModel& model, FolderChooser chooseFolder, QWidget* parent)
    : QWidget(parent),
      model_(model),
      chooseFolder_(std::move(chooseFolder)),
      keyFocus_(new FocusBinding<ModelProvider>(this)),
      locale_(PanelFormat::userLocale(PanelFormat::LocaleCategory::numbers, processEnvironment())),
      saveButton_(new DesignButton("Save", true, false)),
      message_(new ThemeLabel(QString(), Theme::caption(), Theme::secondaryText)),
      scroll_(new QScrollArea) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* trailing = new QWidget;
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    message_->setWordWrap(true);
    message_->setMaximumWidth(420);
    // Two lines at most, so that a long error does not stretch the header.
    message_->setMaximumHeight(2 * message_->fontMetrics().lineSpacing());
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(message_);
    controls->addWidget(saveButton_);
    layout->addWidget(new PaneHeader("Settings", trailing));
    saveButton_->setObjectName("save");
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    // Return typed in a key field is that field's own (it saves the key), so
    // it never reaches the pane's Save.
    new DefaultAction(*this, *saveButton_);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 20, 24, 28);
    stack->setSpacing(24);
    auto* configError = new MessageStrip;
    configError->setObjectName("configError");
    configError->setText(qt(model.configError().value_or(std::string(settingsUnreadable))));
    configError->setVisible(!readable());
    stack->addWidget(configError);
    keys_ = new KeysSection(model, *keyFocus_);
    // The order here is the order on the page, and the loop further down picks transcription and
    // processing by their indices 2 and 3: a section added before them shifts both.
    const std::vector<QWidget*> sections{general(), keys_, transcription(), processing()};
    for (QWidget* section : sections) stack->addWidget(section);
    // Without settings only the login item and the key rows show under the
    // strip: the rows of the settings file would offer defaults that are not
    // the user's, and nothing can store them.
    for (QWidget* section : {sections[2], sections[3]}) section->setVisible(readable());
    saveButton_->setEnabled(readable());
    stack->addStretch(1);
    // 720 px for the rows plus the 24 px margins on the left and right.
    content->setMaximumWidth(720 + 48);
    auto* page = new QWidget;
    auto* leading = new QHBoxLayout(page);
    leading->setContentsMargins(0, 0, 0, 0);
    // The content takes all the width up to its maximum; what is left over goes to the empty
    // stretch after it, which keeps the content at the leading edge.
    leading->addWidget(content, 1);
    leading->addStretch(0);
    scroll_->setWidget(page);
    // Not a stop of Tab itself: the controls in it are, and scroll it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Rows narrow down and put their labels over their controls; what is wider still scrolls rather than hides.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(scroll_, 1);

    react<SettingsDraft>(*this, model.settingsDraft, [this](const SettingsDraft& draft) { fill(draft); });
    react<LoginItem::Status>(*this, model.services().loginItemStatus, [this](const auto&) { showLogin(); });
    auto* link = new ViewLink(*this);
    link->shown = [this] { shown(); };
    // The key joins the requested provider with whether a snapshot exists. Both reactions below
    // pass it anew, so a request made before the first snapshot gets its turn when the snapshot
    // arrives.
    keyRequest_ = new KeyedTask<KeyRequestTrigger>(
        *scroll_, model.executor(), keyRequest(), [this](KeyRequestTrigger trigger) { return focusRequested(trigger); },
        [] {});
    react<std::optional<ModelProvider>>(*this, model.keyFieldRequest,
                                        [this](const auto&) { keyRequest_->setKey(keyRequest()); });
    react<std::optional<Snapshot>>(*this, model.snapshot, [this](const auto&) { keyRequest_->setKey(keyRequest()); });
    fill(model.settingsDraft.get());
    showLogin();
    showHeader();
}

// Enters the row under its label, which fill() and showLogin() use to find it. A renamed label has
// to change there as well, or the lookup finds no row.
SettingsRow* SettingsPane::addRow(const QString& label, std::optional<QString> caption, bool first,
                                  std::vector<QWidget*> controls) {
    auto* row = new SettingsRow(label, std::move(caption), false, first, std::move(controls));
    rows_[label] = row;
    return row;
}

// `field` returns a reference to one bool of the settings, so a single function serves both
// directions: a click writes through it into the draft, and fill() reads through it by way of
// fillSwitches_.
SettingsRow* SettingsPane::addSwitch(const QString& label, std::optional<QString> caption, bool first,
                                     std::function<bool&(Settings&)> field) {
    auto* control = new Switch(label);
    switches_[label] = control;
    // clicked, unlike toggled, is not sent for setChecked(), so fill() can set the switch without
    // writing the draft again.
    connect(control, &QAbstractButton::clicked, this,
            [this, field](bool on) { edit([&](SettingsDraft& draft) { field(draft.settings) = on; }); });
    fillSwitches_.push_back([control, field](const SettingsDraft& draft) {
        // `field` needs settings it could change, and the draft is const here, so it reads from a
        // copy.
        Settings shown = draft.settings;
        control->setChecked(field(shown));
    });
    return addRow(label, std::move(caption), first, {control});
}

QWidget* SettingsPane::general() {
    folder_ = new ThemeLabel(QString(), Theme::body(), Theme::secondaryText);
    chooseButton_ = new DesignButton("Choose…", false, false);
    connect(chooseButton_, &QPushButton::clicked, this, [this] {
        const std::optional<Config>& config = model_.config.get();
        // Without a config there is no home folder to work out the starting folder from, so the
        // button does nothing.
        if (!config) return;
        const std::filesystem::path start =
            chooserFolder(model_.settingsDraft.get().settings.dataDir, config->paths.userHome);
        if (auto picked = chooseFolder_(*this, start)) choose(*picked);
    });
    interval_ = new NumberField({1, 240}, "Minutes between syncs", locale_);
    interval_->edited = [this](std::int64_t minutes) {
        edit([&](SettingsDraft& draft) { draft.settings.intervalMinutes = minutes; });
    };
    auto* login = new Switch("Start at login");
    switches_["Start at login"] = login;
    connect(login, &QAbstractButton::clicked, this, [this](bool on) { setStartAtLogin(on); });
    const std::vector<QWidget*> stored{
        addRow("Archive folder", std::nullopt, true, {folder_, chooseButton_}),
        addRow("Sync every", std::nullopt, false, {withUnit(interval_, "minutes")}),
        addSwitch("Move recordings deleted in Plaud to the Trash",
                  QString("Off: a recording deleted in Plaud stays in the archive."), false,
                  [](Settings& settings) -> bool& { return settings.trashRemovedRecordings; })};
    std::vector<QWidget*> rows = stored;
    // When the settings are unreadable the rows before this one are hidden, and the login row is
    // the first one seen; it is then built as the first row.
    rows.push_back(addRow("Start at login", std::nullopt, !readable(), {login}));
    for (QWidget* row : stored) row->setVisible(readable());
    return new SettingsSection("General", rows);
}

QWidget* SettingsPane::transcription() {
    speech_ = new ModelSelector(model_, &SettingsDraft::speech, ModelCapability::speech, false,
                                [this](const std::optional<ModelProvider>& provider) {
                                    // A new speech provider starts from the draft's speechDraft()
                                    // for it, while the two text roles start from an empty model.
                                    // The other branch only completes the function: this menu has
                                    // no "None" entry.
                                    return provider ? model_.settingsDraft.get().speechDraft(*provider)
                                                    : SettingsDraft::ModelDraft{};
                                });
    language_ = new QComboBox;
    language_->setAccessibleName("Language");
    language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    takeWheelOnlyWithFocus(*language_);
    connect(language_, &QComboBox::activated, this, [this](int index) {
        // fill() stores a null QVariant with an entry that stands for no language, and it turns
        // back into nullopt here. Other entries carry their language as a string.
        const QVariant value = language_->itemData(index);
        edit([&](SettingsDraft& draft) {
            draft.settings.transcription.language =
                value.isNull() ? std::nullopt : std::optional(value.toString().toStdString());
        });
    });
    keyTerms_ = new KeyTermsEditor;
    keyTerms_->edited = [this](const std::string& text) { edit([&](SettingsDraft& draft) { draft.keyterms = text; }); };
    warnBelow_ = textField("Warn below, hours", 56);
    warnBelow_->setObjectName("warnBelow");
    connect(warnBelow_, &QLineEdit::editingFinished, this, [this] { commitWarnBelow(); });
    attempts_ = new NumberField({1, 10}, "Attempts", locale_);
    attempts_->edited = [this](std::int64_t attempts) {
        edit([&](SettingsDraft& draft) { draft.settings.transcription.maxAttempts = attempts; });
    };
    // This row is not made by addRow(), so it is entered in the map by hand for fill() to find.
    auto* files = new SpeechModelRow(model_);
    rows_["Model files"] = files;
    return new SettingsSection(
        "Transcription",
        {addSwitch("Transcribe recordings", std::nullopt, true,
                   [](Settings& settings) -> bool& { return settings.transcription.enabled; }),
         addRow("Speech-to-text model", std::nullopt, false, {speech_}), files,
         addRow("Language", std::nullopt, false, {language_}),
         addRow("Key terms", QString("One per line"), false, {keyTerms_}),
         addRow("Warn below", std::nullopt, false, {withUnit(warnBelow_, "hours")}),
         addSwitch("Delete the transcript at ElevenLabs after saving", std::nullopt, false,
                   [](Settings& settings) -> bool& { return settings.transcription.deleteRemote; }),
         addSwitch("Recognise speakers from the ElevenLabs speaker library", std::nullopt, false,
                   [](Settings& settings) -> bool& { return settings.transcription.useSpeakerLibrary; }),
         addRow("Give up after", std::nullopt, false, {withUnit(attempts_, "attempts")})});
}

QWidget* SettingsPane::processing() {
    cleanup_ = new ModelSelector(model_, &SettingsDraft::cleanup, ModelCapability::text, true);
    summary_ = new ModelSelector(model_, &SettingsDraft::summary, ModelCapability::text, true);
    cleanup_->setObjectName("cleanupModel");
    summary_->setObjectName("summaryModel");
    localServer_ = textField("Local server", 220);
    // textEdited is sent for the user's typing but not for setText(), so fill() does not lead back
    // here. Every keystroke reaches the draft, unlike the hours of "Warn below", which wait for
    // the end of the editing.
    connect(localServer_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&](SettingsDraft& draft) { draft.settings.processing.localBase = text.toStdString(); });
    });
    processingRow_ = addSwitch("Clean up and name transcripts", std::nullopt, true,
                               [](Settings& settings) -> bool& { return settings.processing.enabled; });
    return new SettingsSection(
        "Cleanup and names",
        {processingRow_, addRow("Cleanup model", QString("Cleans each transcript turn by turn"), false, {cleanup_}),
         addRow("Summary model", QString("Writes the recording's name and summary"), false, {summary_}),
         addRow("Local server", QString("LM Studio's address; the models are listed after Save"), false,
                {localServer_}),
         addSwitch("Add the name to the folder", std::nullopt, false,
                   [](Settings& settings) -> bool& { return settings.processing.renameFolders; })});
}

// Applies the change to a copy and sets the copy in one go, so whatever reacts to the draft sees
// the change finished. fill() is such a reaction and must not call this itself.
void SettingsPane::edit(const std::function<void(SettingsDraft&)>& change) {
    SettingsDraft draft = model_.settingsDraft.get();
    change(draft);
    model_.settingsDraft.set(std::move(draft));
}

// Runs after a change of the draft, including one caused by the user's own typing, so it has to
// spare a text field that is being typed in.
void SettingsPane::fill(const SettingsDraft& draft) {
    const Settings& settings = draft.settings;
    // On one line, cut in the middle: both the place and the folder's own name stay readable.
    folder_->setText(folder_->fontMetrics().elidedText(qt(settings.dataDir), Qt::ElideMiddle, folderWidth));
    folder_->setToolTip(plainToolTip(qt(settings.dataDir)));
    interval_->showValue(settings.intervalMinutes);
    attempts_->showValue(settings.transcription.maxAttempts);
    for (const auto& fillSwitch : fillSwitches_) fillSwitch(draft);
    // While the hours are being typed the draft still holds the old number, and a fill caused by
    // something else would overwrite the unfinished text. commitWarnBelow() rewrites the field
    // once the editing ends.
    if (!warnBelow_->hasFocus())
        warnBelow_->setText(qt(PanelFormat::tenths(settings.transcription.lowCreditHours, locale_)));
    // setText() moves the cursor to the end. During typing the draft already equals the field, so
    // the comparison leaves the cursor where it is.
    if (localServer_->text() != qt(settings.processing.localBase))
        localServer_->setText(qt(settings.processing.localBase));
    keyTerms_->showText(draft.keyterms);

    // The entries are built anew because they depend on the chosen language. Neither clear() nor
    // setCurrentIndex() sends activated, so this needs no signal blocker.
    language_->clear();
    for (const LanguageItem& item : languageItems(settings.transcription.language)) {
        language_->addItem(qt(item.text), item.value ? QVariant(qt(*item.value)) : QVariant());
        if (item.value == settings.transcription.language) language_->setCurrentIndex(language_->count() - 1);
    }

    // Taken from the draft's provider, not the stored one: the rows change as soon as another
    // speech provider is picked, before Save.
    const TranscriptionRows shown = transcriptionRows(draft.speech.provider);
    rows_["Model files"]->setVisible(shown.modelFiles);
    rows_["Key terms"]->setVisible(shown.keyTerms);
    for (const char* label : {"Warn below", "Delete the transcript at ElevenLabs after saving",
                              "Recognise speakers from the ElevenLabs speaker library"}) {
        rows_[label]->setVisible(shown.elevenLabs);
    }
    const std::optional<std::string> caption = processingCaption(draft);
    processingRow_->setCaption(caption ? std::optional(qt(*caption)) : std::nullopt, false);
    rows_["Local server"]->setVisible(draft.usesServerOnThisComputer());
}

// Text that does not parse leaves the draft as it was; the last statement then puts the draft's
// hours back in its place.
void SettingsPane::commitWarnBelow() {
    const std::optional<double> hours = PanelFormat::parseTenths(warnBelow_->text().toStdString(), locale_);
    if (hours) edit([&](SettingsDraft& draft) { draft.settings.transcription.lowCreditHours = *hours; });
    // Needed even after a successful edit: Return ends the editing with the focus still in the
    // field, and fill() passes over a focused field.
    warnBelow_->setText(
        qt(PanelFormat::tenths(model_.settingsDraft.get().settings.transcription.lowCreditHours, locale_)));
}

void SettingsPane::showHeader() {
    // error_ and saved_ alone decide the message, so code that changes either has to call
    // showHeader() afterwards.
    const std::optional<HeaderMessage> shown = headerMessage(error_, saved_);
    message_->setText(shown ? qt(shown->text) : QString());
    // On one line while it fits the 420 px, then wrapped.
    message_->setMinimumWidth(std::min(420, message_->fontMetrics().horizontalAdvance(message_->text()) + 1));
    message_->setColor(shown && shown->isError ? Theme::danger : Theme::secondaryText);
    message_->setVisible(shown.has_value());
}

void SettingsPane::showLogin() {
    // A click has already flipped the switch. Setting it from the reported status turns it back
    // when the change failed, with the failure as the row's caption.
    switches_["Start at login"]->setChecked(loginSwitchOn(model_.services().loginItemStatus.get()));
    auto* row = static_cast<SettingsRow*>(rows_["Start at login"]);
    row->setCaption(loginError_ ? std::optional(qt(*loginError_)) : std::nullopt, true);
}

// Runs when the view link reports the pane as shown. A draft that is already loaded stays, unsaved
// edits included; the message left from the last visit goes.
void SettingsPane::shown() {
    if (!model_.settingsDraft.get().loaded) load();
    error_.reset();
    saved_ = false;
    showHeader();
}

// Replaces the whole draft and drops whatever was edited in it, so shown() and saving() each check
// first that nothing is lost. Without a config the draft stays as it is.
void SettingsPane::load() {
    if (const std::optional<Config>& config = model_.config.get())
        model_.settingsDraft.set(SettingsDraft(config->settings));
}

void SettingsPane::choose(const std::filesystem::path& folder) {
    const std::optional<Config>& config = model_.config.get();
    if (!config) return;
    // The result holds either an error, which the header shows while the draft keeps its folder,
    // or the text to store as the data folder. An accepted folder also clears the message of an
    // earlier try or save.
    const FolderChoice choice = folderChoice(folder, config->paths.userHome);
    if (choice.error) {
        error_ = choice.error;
    } else {
        edit([&](SettingsDraft& draft) { draft.settings.dataDir = *choice.dataDir; });
        error_.reset();
        saved_ = false;
    }
    showHeader();
}

void SettingsPane::save() {
    const SettingsDraft draft = model_.settingsDraft.get();
    const std::optional<Config>& config = model_.config.get();
    try {
        // Runs before any task is started: an incomplete draft throws here, so its message appears
        // at once and nothing is stored. The draft is applied over the config's settings, or over
        // its own when there is no config.
        Settings settings = draft.applied(config ? config->settings : draft.settings);
        model_.spawnTask(saving(std::move(settings), draft));
    } catch (const SettingsDraft::Incomplete& incomplete) {
        error_ = incomplete.description();
        saved_ = false;
        showHeader();
    }
}

// Both arguments are taken by value, because save() returns while this task is still waiting and
// its locals are gone by then. `draft` is what was on the page when Save was pressed, kept for the
// comparison after the wait.
Task<void> SettingsPane::saving(Settings settings, SettingsDraft draft) {
    // The pane can be destroyed during the wait. The QPointer then turns null, and no member may
    // be touched after the co_await until it has been checked.
    const QPointer<SettingsPane> self(this);
    std::optional<std::string> failure = co_await model_.saveSettings(std::move(settings));
    if (!self) co_return;
    error_ = std::move(failure);
    saved_ = !error_;
    // Edits made while the save ran are newer than what it stored; they stay.
    if (saved_ && model_.settingsDraft.get() == draft) load();
    showHeader();
}

void SettingsPane::setStartAtLogin(bool on) { model_.spawnTask(changingLogin(on)); }

Task<void> SettingsPane::changingLogin(bool on) {
    const QPointer<SettingsPane> self(this);
    std::optional<std::string> failure = co_await model_.setStartAtLogin(on);
    if (!self) co_return;
    // Stored also when there is no failure, which removes the caption left by an earlier try.
    loginError_ = std::move(failure);
    showLogin();
}

SettingsPane::KeyRequestTrigger SettingsPane::keyRequest() const {
    return {model_.keyFieldRequest.get(), model_.snapshot.get().has_value()};
}

Task<void> SettingsPane::focusRequested(KeyRequestTrigger trigger) {
    const std::optional<ModelProvider> request = trigger.field;
    // A request that comes before the first snapshot ends here but stays in the model, so the
    // arrival of the snapshot can start it again.
    if (!request || !trigger.ready) co_return;
    // A newer request stops this wait: only the last one is carried out.
    co_await sleep(keyRequestDelay);
    // The request may have been withdrawn or replaced during the pause.
    if (model_.keyFieldRequest.get() != request) co_return;
    KeyRow& row = keys_->row(*request);
    scrollToCentre(*scroll_, row, Scrolling::animated);
    keyFocus_->focus.set(*request);
    // Clearing the request comes last because it gives this very task a new key through the
    // reaction in the constructor. Once it is cleared, a later request for the same provider
    // counts as a change again.
    model_.keyFieldRequest.set(std::nullopt);
}

}  // namespace ruvel
