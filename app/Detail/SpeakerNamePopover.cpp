/*
 * Builds the form that names one speaker and carries its text to the model. Everything that can
 * change while it is open goes through refresh(), which derives the state from the speaker, the
 * busy text and the last failure, then updates the notes and the save button. save() takes one of
 * two paths by the speaker's scope: an edit of the recording with a completion callback, or a
 * coroutine that awaits the library's answer. Both may finish after the widget is gone, so both
 * hold it by QPointer.
 */
#include "Detail/SpeakerNamePopover.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "Detail/ClampedText.h"
#include "Detail/PlainButton.h"
#include "Detail/ThemeTint.h"
#include "Theme/DesignButton.h"
#include "Theme/QtText.h"
#include "Theme/ThemeLabel.h"
#include "Views/Keyboard.h"
#include "Views/ViewLink.h"

namespace ruvel {

namespace {

QLabel* wrapped(QLabel* label, const char* name) {
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SpeakerNamePopover::SpeakerNamePopover(LocalRecordingDetail::Speaker speaker, AppModel& model,
                                       std::function<void()> close, QWidget* parent)
    : QWidget(parent), speaker_(std::move(speaker)), model_(model), close_(std::move(close)) {
    setFixedWidth(300);
    // Computed here and not by refresh(), which writes to labels that don't exist yet; the title,
    // scope note and sample button below read it.
    state_ = speakerNameState(speaker_, model_.busyExplanation(DetailText::Action::save), error_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    QFont titleFont = Theme::caption();
    titleFont.setWeight(QFont::DemiBold);
    // A long name ends in "…" and shows whole in the tooltip.
    auto* title = new ClampedText(qt(state_.title), titleFont, Theme::text, 1, this);
    title->setObjectName("title");
    column->addWidget(title);
    // Preset on every opening: the content is made anew for each.
    name_ = new QLineEdit(qt(speaker_.name.value_or("")), this);
    name_->setObjectName("name");
    name_->setPlaceholderText("Name");
    submitOnReturn(*name_, [this] { save(); });
    column->addWidget(name_);
    column->addWidget(wrapped(detailLabel(qt(state_.scopeNote), this), "scope"));
    note_ = wrapped(detailLabel({}, this), "note");
    column->addWidget(note_);
    errorText_ = wrapped(new ThemeLabel({}, Theme::caption(), Theme::danger, this), "error");
    column->addWidget(errorText_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // The state has this label only when the speaker has a sample, so the click handler may
    // dereference `speaker_.sample`.
    if (state_.sampleButton) {
        auto* sample = new PlainButton(qt(*state_.sampleButton), Theme::caption(), Tint::accent, this);
        sample->setObjectName("sample");
        QObject::connect(sample, &QAbstractButton::clicked, this,
                         [this] { model_.services().desktop().reveal(*speaker_.sample); });
        buttons->addWidget(sample);
    }
    buttons->addStretch(1);
    // The buttons keep their labels whole; a long sample name gives way.
    auto* cancel = new DesignButton("Cancel", false, false, this);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel->setObjectName("cancel");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { close_(); });
    buttons->addWidget(cancel);
    save_ = new DesignButton("Save", true, false, this);
    save_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    save_->setObjectName("save");
    QObject::connect(save_, &QPushButton::clicked, this, [this] { save(); });
    new DefaultAction(*this, *save_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // A job that starts, moves on or ends changes the busy text, and with it the note and whether
    // saving is possible.
    react<std::optional<JobKind>>(*this, model_.running, [this](const auto&) { refresh(); });
    react<std::optional<JobProgress>>(*this, model_.progress, [this](const auto&) { refresh(); });
    refresh();
    name_->setFocus(Qt::PopupFocusReason);
}

void SpeakerNamePopover::refresh() {
    // Passing the stored error again keeps a failure on show while job progress refreshes the
    // form.
    state_ = speakerNameState(speaker_, model_.busyExplanation(DetailText::Action::save), error_);
    note_->setText(state_.note ? qt(*state_.note) : QString());
    note_->setVisible(state_.note.has_value());
    errorText_->setText(state_.error ? qt(*state_.error) : QString());
    errorText_->setVisible(state_.error.has_value());
    save_->setEnabled(state_.canSave);
}

void SpeakerNamePopover::save() {
    // Return in the name field calls this directly, past the button's enabled state, so the state
    // is brought up to date and checked here.
    refresh();
    if (!state_.canSave) return;
    // Passed as typed: the core cleans it, and a blank one removes the name.
    std::string typed = name_->text().toStdString();
    if (speaker_.scope == LocalRecordingDetail::Scope::recording) {
        // The callback may run after the popover was deleted or hidden; it closes only one that
        // still exists and shows.
        model_.edit(RecordingChange::speakerName(speaker_.id, std::move(typed)), [self = QPointer(this)] {
            if (self && self->isVisible()) self->close_();
        });
        return;
    }
    // The coroutine gets its own copies of the id and name and a pointer to the model, so it needs
    // nothing from the popover while it waits.
    spawn(model_.executor(), nameInLibrary(QPointer(this), &model_, speaker_.id, std::move(typed)));
}

Task<void> SpeakerNamePopover::nameInLibrary(QPointer<SpeakerNamePopover> self, AppModel* model, std::string id,
                                             std::string name) {
    std::optional<std::string> failed = co_await model->nameLibrarySpeaker(std::move(id), std::move(name));
    // Closed meanwhile: its flag was cleared as it closed.
    if (!self || !self->isVisible()) co_return;
    // Success yields no error, which also wipes the message of an earlier failed try. After a
    // failure the popover stays open with the typed name in place.
    self->error_ = std::move(failed);
    self->refresh();
    if (!self->error_) self->close_();
}

}  // namespace ruvel
