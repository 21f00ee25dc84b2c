/*
 * Connects the "Model files" row to the application model. Changes of the draft, the status, the
 * download, the error or the running job all end in update(), which gathers a fresh input, has
 * speechModelRowView decide what to show and copies the answer into the widgets. The buttons only
 * call the model, and their effect comes back through the same channels. The status itself is read
 * by a keyed task, whose key update() changes when the status at hand belongs to another model.
 */
#include "Settings/SpeechModelRow.h"

#include <cmath>

#include "Views/ViewLink.h"

namespace ruvel {

namespace {

// QProgressBar counts in whole numbers, so a fraction is shown in thousandths: 0.4567 becomes 457.
constexpr int barSteps = 1000;

}  // namespace

// The base class gets an empty list of controls because the widgets are members, created after it;
// the body adds them in display order.
SpeechModelRow::SpeechModelRow(AppModel& model, QWidget* parent)
    : SettingsRow("Model files", std::nullopt, false, false, {}, parent),
      model_(model),
      bar_(new QProgressBar),
      status_(new ThemeLabel(QString(), Theme::body(), Theme::secondaryText)),
      download_(new DesignButton("Download", false, false)),
      remove_(new DesignButton("Remove", false, false)),
      cancel_(new DesignButton("Cancel", false, false)) {
    bar_->setFixedWidth(120);
    bar_->setRange(0, barSteps);
    bar_->setTextVisible(false);
    for (QWidget* control : std::initializer_list<QWidget*>{bar_, status_, download_, remove_, cancel_}) {
        addControl(control);
    }
    // The id is taken from the draft at the click, so the download is for the model chosen then,
    // not the one chosen when the row was built.
    connect(download_, &QPushButton::clicked, this,
            [this] { model_.downloadSpeechModel(speechModelID(model_.settingsDraft.get())); });
    connect(remove_, &QPushButton::clicked, this,
            [this] { model_.spawnTask(model_.removeSpeechModels(speechModelID(model_.settingsDraft.get()))); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelSpeechDownload(); });

    // Created before the subscriptions and the first update(), since both use reading_. Only the
    // id of the key reaches the model; the number beside it just makes a key for the same id
    // differ from the last one.
    reading_ = new KeyedTask<Reading>(
        *this, model.executor(), Reading{speechModelID(model.settingsDraft.get()), 0},
        [this](Reading reading) { return model_.refreshSpeechModel(std::move(reading.first)); }, [] {});
    react<SettingsDraft>(*this, model.settingsDraft, [this](const SettingsDraft& draft) {
        const std::string id = speechModelID(draft);
        // Edits of other settings leave the id alone and so start no new reading. A new id begins
        // again with the count 0.
        if (id != reading_->key().first) reading_->setKey({id, 0});
        update();
    });
    react<std::optional<SpeechModelStatus>>(*this, model.speechModel, [this](const auto&) { update(); });
    react<std::optional<SpeechModelDownload>>(*this, model.speechDownload, [this](const auto&) { update(); });
    react<std::optional<std::string>>(*this, model.speechModelError, [this](const auto&) { update(); });
    react<std::optional<JobKind>>(*this, model.running, [this](const auto&) { update(); });
    update();
}

SpeechModelRowInput SpeechModelRow::input() const {
    return {speechModelID(model_.settingsDraft.get()), model_.speechModel.get(), model_.speechDownload.get(),
            model_.speechModelError.get(), model_.running.get().has_value()};
}

void SpeechModelRow::update() {
    const SpeechModelRowInput now = input();
    // Another model's status, after the download or removal of one chosen before: asked for once.
    if (now.status && !currentStatus(now) && askedAgain_ != now.modelID) {
        // Say "b" is chosen and a status of "a" arrives: the key goes from {"b", 0} to {"b", 1}
        // and "b" is noted here. Further updates that still find the status of "a" then ask for
        // nothing, which keeps the row from reading in a loop.
        askedAgain_ = now.modelID;
        reading_->setKey({now.modelID, reading_->key().second + 1});
    } else if (currentStatus(now)) {
        // Once the chosen model's own status is there, the note is dropped, so that a later status
        // of another model can again lead to one new reading.
        askedAgain_.clear();
    }
    shown_ = speechModelRowView(now);
    setCaption(shown_.caption ? std::optional(QString::fromStdString(*shown_.caption)) : std::nullopt,
               shown_.captionIsError);
    status_->setText(QString::fromStdString(shown_.statusLine));
    bar_->setVisible(shown_.progress.has_value());
    bar_->setValue(int(std::lround(shown_.progress.value_or(0) * barSteps)));
    download_->setVisible(shown_.download);
    remove_->setVisible(shown_.remove);
    // The button stays visible but disabled while a job runs, so visibility and enabling are set
    // apart.
    remove_->setEnabled(shown_.removeEnabled);
    cancel_->setVisible(shown_.cancel);
}

}  // namespace ruvel
