/*
 * Puts a button and a spinner in the same grid cell and shows one of them at a time. The
 * constructor, setRunning and the subscription to the model's running job all end in rebuild(),
 * which takes the state from jobButtonState and applies it.
 */
#include "Panel/JobButton.h"

#include <QGridLayout>

#include "Panel/JobControls.h"
#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"

namespace ruvel {
namespace {

constexpr int spinnerFrame = 28;

}  // namespace

JobButton::JobButton(AppModel& model, const QString& title, JobKind kind, bool primary, std::function<void()> action,
                     std::optional<bool> isRunning, QWidget* parent)
    : QWidget(parent),
      model_(model),
      kind_(kind),
      isRunning_(isRunning),
      button_(new DesignButton(title, primary, false)),
      spinner_(new Spinner(spinnerFrame)) {
    // The spinner stands in the button's place, which the hidden button keeps:
    // a job's start and end move nothing beside it under the pointer.
    QSizePolicy kept = button_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    button_->setSizePolicy(kept);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both widgets were made without a parent; adding them to this widget's layout gives them one,
    // which deletes them.
    layout->addWidget(button_, 0, 0, Qt::AlignCenter);
    layout->addWidget(spinner_, 0, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // `action` must not be empty, as calling an empty std::function throws.
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    running_ = model_.running.subscribe([this](const auto&) { rebuild(); });
    rebuild();
}

void JobButton::setRunning(std::optional<bool> isRunning) {
    isRunning_ = isRunning;
    rebuild();
}

void JobButton::rebuild() {
    // The caller's isRunning_ decides the spinner, but the model's running job still disables the
    // button.
    const JobButtonState state =
        jobButtonState(kind_, model_.running.get(), model_.coordinator() != nullptr, isRunning_);
    button_->setVisible(!state.spinner);
    button_->setEnabled(state.enabled);
    spinner_->setVisible(state.spinner);
}

}  // namespace ruvel
