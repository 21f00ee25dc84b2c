/*
 * Shows a progress text that the caller hands in, together with the stop the model's running job
 * allows. A new text and the subscriptions to the model's running job and progress all lead to
 * rebuild(), which takes one state from jobProgressState and sets every child from it. The click
 * on "Cancel" uses the job kind that rebuild() stored.
 */
#include "Panel/JobProgressView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Panel/JobControls.h"
#include "Panel/ProgressBar.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {

JobProgressView::JobProgressView(AppModel& model, bool headline, QWidget* parent)
    : QWidget(parent),
      model_(model),
      headline_(headline),
      headlineLabel_(new ThemeLabel({}, Theme::body(), Theme::text)),
      bar_(new ProgressBar),
      bottomRow_(new QWidget),
      detail_(detailLabel({})),
      cancel_(new DesignButton(JobProgressState::cancel, false, false)) {
    headlineLabel_->setWordWrap(true);
    detail_->setWordWrap(true);
    cancel_->setToolTip(JobProgressState::cancelHelp);
    auto* bottom = new QHBoxLayout(bottomRow_);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(8);
    bottom->addWidget(detail_, 1);
    bottom->addWidget(cancel_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(headlineLabel_);
    column->addWidget(bar_);
    column->addWidget(bottomRow_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Acts on the kind last shown, and does nothing when there is none or the model has no
        // coordinator.
        if (stoppable_ && model_.coordinator()) model_.stopJob(*stoppable_);
    });
    running_ = model_.running.subscribe([this](const auto&) { rebuild(); });
    progressObservation_ = model_.progress.subscribe([this](const auto&) { rebuild(); });
    rebuild();
}

void JobProgressView::setProgress(const ProgressText& progress) {
    // An equal text leaves the children alone, so the caller may hand it in on each of its own
    // rebuilds.
    if (progress == progress_) return;
    progress_ = progress;
    rebuild();
}

void JobProgressView::rebuild() {
    const JobProgressState state = jobProgressState(progress_, headline_, model_.running.get(), model_.stopPending());
    stoppable_ = state.stoppable;
    headlineLabel_->setVisible(state.headline.has_value());
    // Set even while hidden, so that no earlier job's headline stays in the label.
    headlineLabel_->setText(QString::fromStdString(state.headline.value_or("")));
    bar_->setVisible(state.fraction.has_value());
    bar_->setFraction(state.fraction.value_or(0));
    bottomRow_->setVisible(state.bottomRow);
    detail_->setText(QString::fromStdString(state.detail));
    cancel_->setVisible(state.stoppable.has_value());
    cancel_->setEnabled(state.cancelEnabled);
    // Kept from the state, not asked of the children: isVisible() is also false while a parent is
    // hidden, and the owner decides by empty() whether to show this view.
    empty_ = state.empty();
}

}  // namespace ruvel
