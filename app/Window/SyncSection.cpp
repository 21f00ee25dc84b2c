/*
 * Fills the sync card from the model and refreshes it in two independent parts. The snapshot and
 * the configuration drive the text lines; the running job and its progress drive only the progress
 * view, so frequent progress steps do not rebuild the texts. Each part rereads the model's current
 * values instead of using the one a notification carries.
 */
#include "Window/SyncSection.h"

#include "Panel/JobButton.h"
#include "Panel/JobProgressView.h"
#include "Shell/AppModel.h"
#include "Theme/CardHeading.h"
#include "Window/CardState.h"

namespace ruvel {

SyncSection::SyncSection(AppModel& model, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      formats_(Formats::user()),
      lastSync_(new ThemeLabel({}, Theme::value(), Theme::text)),
      counts_(detailLabel({})),
      interval_(detailLabel({})),
      progress_(new JobProgressView(model, true)) {
    setObjectName("syncCard");
    for (ThemeLabel* label : {lastSync_, counts_, interval_}) label->setWordWrap(true);
    content().addWidget(new CardHeading(SyncSectionState::heading));
    content().addWidget(lastSync_);
    content().addWidget(counts_);
    content().addWidget(interval_);
    content().addWidget(progress_);
    finish({new JobButton(model, SyncSectionState::syncNow, JobKind::sync, false, [&model] { model.syncNow(); })});

    // Takes its argument as auto so that one handler fits observables of different types.
    const auto changed = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.config.subscribe(changed));
    const auto progressed = [this](const auto&) { rebuildProgress(); };
    observations_.push_back(model_.running.subscribe(progressed));
    observations_.push_back(model_.progress.subscribe(progressed));
    // Both parts are filled once here, so the card is right before the first change arrives.
    rebuild();
    rebuildProgress();
}

void SyncSection::rebuild() {
    const SyncSectionState state =
        syncSectionState(model_.snapshot.get(), model_.coordinator() != nullptr, model_.config.get(), formats_);
    lastSync_->setText(QString::fromStdString(state.lastSync));
    // A missing line is hidden as well as emptied, so that it takes no room in the card.
    counts_->setVisible(state.counts.has_value());
    counts_->setText(QString::fromStdString(state.counts.value_or("")));
    interval_->setVisible(state.interval.has_value());
    interval_->setText(QString::fromStdString(state.interval.value_or("")));
}

void SyncSection::rebuildProgress() {
    const std::optional<ProgressText> progress = model_.passProgress();
    // Set before empty() is asked below, which must judge the new progress. Without progress the
    // view keeps its old content but is hidden.
    if (progress) progress_->setProgress(*progress);
    progress_->setVisible(progress && !progress_->empty());
}

}  // namespace ruvel
