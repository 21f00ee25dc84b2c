/*
 * Builds the settings section where API keys are typed, saved, changed and removed. A KeyRow holds
 * the typed text and two sets of controls, for a wide and a narrow arrangement, and keeps both
 * alike, so that the width can change in the middle of typing. The controls pass typing and clicks
 * to their row, the row hands jobs to the AppModel, and changes of the model's state come back
 * through update(), which asks keyRowView for the view and shows it in both sets.
 */
#include "Settings/KeysSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include <map>

#include "Views/Keyboard.h"
#include "Views/ViewLink.h"

namespace ruvel {

namespace {

constexpr int wideField = 190;
constexpr int narrowFieldMin = 120;
constexpr int narrowFieldMax = 260;

const char* const note =
    "A key is checked with its provider and stored when you press its Save, and Remove deletes it at once; the Save "
    "above does not include them. ElevenLabs transcribes; Anthropic, OpenAI and OpenRouter clean up and name "
    "transcripts. Transcript text is sent to the provider of the chosen model; with OpenRouter also to the provider "
    "that serves the model. Local, a model server on this computer, needs no key, and its text stays on the computer.";

QString nameOf(ModelProvider provider) { return QString::fromUtf8(displayName(provider)); }

// The narrow arrangement: the name and caption over the controls, with a
// settings row's insets and separator line.
class StackedRow final : public QWidget {
public:
    StackedRow(ModelProvider provider, bool first, ThemeLabel* caption, QWidget* controls) : first_(first) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(14, 10, 14, 10);
        stack->setSpacing(8);
        stack->addWidget(rowLabel(nameOf(provider), caption));
        stack->addWidget(controls);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!first_) paintRowSeparator(*this);
    }

private:
    bool first_;
};

}  // namespace

// The row passes itself while it is still being constructed, so it is only captured here, not
// called. The captures are references: the controls must not outlive their row.
KeyControls::KeyControls(KeyRow& row, AppModel& model, ModelProvider provider, std::optional<int> fieldWidth,
                         QWidget* parent)
    : QWidget(parent),
      field_(new QLineEdit),
      save_(new JobButton(
          model, "Save", JobKind::saveModelKey, true, [&row] { row.save(); }, false)),
      cancel_(new DesignButton("Cancel", false, false)),
      change_(new DesignButton("Change…", false, false)),
      remove_(new JobButton(
          model, "Remove", JobKind::removeModelKey, false, [&row] { row.remove(); }, false)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(nameOf(provider) + " API key");
    field_->setAccessibleName(field_->placeholderText());
    field_->setObjectName("keyField");
    save_->setObjectName("saveKey");
    // A width is given for the wide arrangement, whose field stays fixed at it; without one the
    // field may take from 120 to 260 px.
    if (fieldWidth) {
        field_->setFixedWidth(*fieldWidth);
    } else {
        field_->setMinimumWidth(narrowFieldMin);
        field_->setMaximumWidth(narrowFieldMax);
        field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{field_, save_, cancel_, change_, remove_}) {
        layout->addWidget(control, control == field_ ? 1 : 0);
    }
    // Across the narrow row: the field grows to its 260 px, the rest stays free at the end.
    if (!fieldWidth) layout->addStretch(0);
    // textEdited comes from the user's typing alone, not from setText, so the text that setKeyText
    // writes into the fields does not come back here.
    connect(field_, &QLineEdit::textEdited, this, [&row](const QString& text) { row.typed(text.toStdString()); });
    submitOnReturn(*field_, [&row] { row.save(); });
    connect(cancel_, &QPushButton::clicked, this, [&row] { row.cancel(); });
    connect(change_, &QPushButton::clicked, this, [&row] { row.change(); });
}

// Brings the controls to the view without asking the model. Save and Remove are told of their own
// job only, while Change is disabled during a job of any kind, another row's included.
void KeyControls::show(const KeyRowView& view, bool saveable, bool saveRunning, bool removeRunning, bool jobRunning) {
    field_->setVisible(view.field);
    save_->setVisible(view.save);
    save_->setRunning(saveRunning);
    // Disabling the frame leaves the job's own rule to the button inside it.
    save_->setEnabled(saveable);
    cancel_->setVisible(view.cancel);
    change_->setVisible(view.change);
    change_->setEnabled(!jobRunning);
    remove_->setVisible(view.remove);
    remove_->setRunning(removeRunning);
}

KeyRow::KeyRow(AppModel& model, FocusBinding<ModelProvider>& focus, ModelProvider provider, bool first, QWidget* parent)
    : QWidget(parent),
      model_(model),
      focus_(focus),
      provider_(provider),
      first_(first),
      wide_(new KeyControls(*this, model, provider, wideField)),
      narrow_(new KeyControls(*this, model, provider, std::nullopt)),
      wideRow_(new SettingsRow(nameOf(provider), QString(), false, first, {wide_})),
      narrowCaption_(new ThemeLabel(QString(), Theme::caption(), Theme::secondaryText)),
      fit_(new FitChoice({wideRow_, new StackedRow(provider, first, narrowCaption_, narrow_)})) {
    setObjectName(QString::fromUtf8(modelProviderTable.toRaw(provider)) + "Key");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fit_);
    // Both fields stand for the same provider in the focus binding, so a request for focus names
    // the provider and not the arrangement shown.
    for (KeyControls* controls : {wide_, narrow_}) focus_.bind(controls->field(), provider_);
    // Each of these states can alter the row, and update() reads them all afresh, so it does not
    // matter which one changed or in what order.
    react<std::optional<Snapshot>>(*this, model.snapshot, [this](const auto&) { update(); });
    react<std::set<ModelProvider>>(*this, model.editingModelKeys, [this](const auto&) { update(); });
    react<std::optional<JobKind>>(*this, model.running, [this](const auto&) { update(); });
    react<std::optional<ModelProvider>>(*this, model.modelKeyJobProvider, [this](const auto&) { update(); });
    react<std::map<ModelProvider, std::string>>(*this, model.keyProblems, [this](const auto&) { update(); });
    update();
}

// The set of the arrangement now chosen; the other is kept up to date but not seen.
KeyControls& KeyRow::controls() const { return fit_->chosen() == wideRow_ ? *wide_ : *narrow_; }

bool KeyRow::editing() const { return model_.editingModelKeys.get().contains(provider_); }

void KeyRow::setEditing(bool editing) {
    // The set is shared by all rows: a changed copy is put back whole, with the other providers'
    // entries as they were.
    std::set<ModelProvider> open = model_.editingModelKeys.get();
    if (editing) {
        open.insert(provider_);
    } else {
        open.erase(provider_);
    }
    model_.editingModelKeys.set(std::move(open));
}

// The one place where the typed text changes, whether by typing or by clearing, so that both
// fields, the failure reason and Save's state follow it together.
void KeyRow::setKeyText(std::string text) {
    keyText_ = std::move(text);
    // A change of the field ends the reason the last save failed.
    model_.forgetKeyProblem(provider_);
    const QString shown = QString::fromStdString(keyText_);
    for (KeyControls* controls : {wide_, narrow_}) {
        // The field being typed in already holds the text and is left alone, since setText would
        // move its cursor to the end and drop its undo history.
        if (controls->field().text() != shown) controls->field().setText(shown);
    }
    update();
}

void KeyRow::typed(const std::string& text) { setKeyText(text); }

void KeyRow::releaseFocus() {
    // Lets go only of a focus that is this row's; one on another provider stays.
    if (focus_.focus.get() == provider_) focus_.focus.set(std::nullopt);
}

void KeyRow::save() {
    // Copied first, because setKeyText below empties keyText_ before the job is given the key.
    const std::string typed = keyText_;
    // Return in the field comes here without passing the Save button, so an empty key or a running
    // job must be turned away here as well.
    if (!keySaveable(typed) || model_.running.get()) return;
    setKeyText({});
    releaseFocus();
    model_.saveModelKey(provider_, typed);
}

void KeyRow::cancel() {
    setKeyText({});
    releaseFocus();
    setEditing(false);
}

// Starts from an empty field, since a stored key is never filled in. The queued call has the row
// as its context and is dropped if the row is destroyed before its turn.
void KeyRow::change() {
    setKeyText({});
    setEditing(true);
    // Queued: the field shows once this click has been handled.
    QMetaObject::invokeMethod(
        this, [this] { focus_.focus.set(provider_); }, Qt::QueuedConnection);
}

void KeyRow::remove() { model_.removeModelKey(provider_); }

// Works out the whole row anew from the model and keyText_, so it may be called at any time and
// repeated without harm.
void KeyRow::update() {
    const std::optional<Snapshot>& snapshot = model_.snapshot.get();
    const std::map<ModelProvider, std::string>& problems = model_.keyProblems.get();
    const auto problem = problems.find(provider_);
    const KeyRowView now = keyRowView(snapshot ? std::optional(snapshot->modelKey(provider_)) : std::nullopt,
                                      model_.coordinator() != nullptr, editing(),
                                      problem != problems.end() ? std::optional(problem->second) : std::nullopt);
    // A field that closes gives the focus up rather than pass it on to the next control.
    if (shown_.field && !now.field) releaseFocus();
    // Kept for the next call, which compares against it to notice the field closing; it must
    // therefore be set after that test.
    shown_ = now;
    // One job runs for one provider: while a key of OpenAI is being saved, only its row shows Save
    // as running, and the other rows merely have Change disabled.
    const bool ours = model_.modelKeyJobProvider.get() == provider_;
    const std::optional<JobKind>& running = model_.running.get();
    for (KeyControls* controls : {wide_, narrow_}) {
        controls->show(now, keySaveable(keyText_), ours && running == JobKind::saveModelKey,
                       ours && running == JobKind::removeModelKey, running.has_value());
    }
    const QString caption = QString::fromStdString(now.caption);
    // The caption exists once in each arrangement, so text and error color are set on both.
    wideRow_->setCaption(caption, now.captionIsError);
    narrowCaption_->setText(caption);
    narrowCaption_->setColor(now.captionIsError ? Theme::danger : Theme::secondaryText);
}

KeysSection::KeysSection(AppModel& model, FocusBinding<ModelProvider>& focus, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    std::vector<QWidget*> rows;
    for (ModelProvider provider : keyProviders()) {
        // rows_ is still empty when the first row is made, so that row alone is told it is first
        // and draws no separator above itself.
        rows_.push_back(new KeyRow(model, focus, provider, rows_.empty()));
        rows.push_back(rows_.back());
    }
    layout->addWidget(new SettingsSection("API keys", rows));
    auto* text = detailLabel(note);
    text->setWordWrap(true);
    text->setMaximumWidth(490);
    // In a row of its own, so that its height is asked for at the width it
    // gets; aligned in the column, it would be cut to the height of its preferred width.
    auto* line = new QHBoxLayout;
    line->addWidget(text, 1);
    line->addStretch(0);
    layout->addLayout(line);
}

// Only providers listed by keyProviders() have a row; asking for another one throws, so callers
// must check before.
KeyRow& KeysSection::row(ModelProvider provider) const {
    for (KeyRow* row : rows_) {
        if (row->provider() == provider) return *row;
    }
    throw std::logic_error("no key row for a provider that needs no key");
}

}  // namespace ruvel
