/*
 * Lays out a warning's icon and text once and replaces the control beside them whenever the
 * running job changes. warningRowState() decides the look and the control; rebuild() turns that
 * into a widget whose click ends in act(), which hands the warning's action to the model.
 */
#include "Panel/WarningRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Panel/JobButton.h"
#include "Panel/PanelCommands.h"
#include "Panel/WarningRowState.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/LineIconView.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

constexpr int iconSize = 16;

}  // namespace

WarningRow::WarningRow(AppModel& model, Warning warning, std::function<void()> closePanel, QWidget* parent)
    : QWidget(parent), model_(model), warning_(std::move(warning)), closePanel_(std::move(closePanel)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* text = new ThemeLabel(QString::fromStdString(warning_.text), Theme::body(), Theme::text);
    text->setWordWrap(true);
    text->setContentsMargins(0, 1, 0, 0);
    text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    row->addWidget(text, 1);
    // Just the icon and its colour are used from this state. They depend on the warning alone, so
    // the job, coordinator and offer passed here do not matter.
    const WarningRowState look = warningRowState(warning_, std::nullopt, false, false);
    auto* icon = new QWidget;
    auto* iconColumn = new QVBoxLayout(icon);
    iconColumn->setContentsMargins(0, 2, 0, 0);
    iconColumn->addWidget(new LineIconView(look.icon, iconSize, look.iconColor));
    // Inserted before the text; the control that rebuild() appends then comes last.
    row->insertWidget(0, icon, 0, Qt::AlignTop);
    running_ = model_.running.subscribe([this](const auto&) { rebuild(); });
    rebuild();
}

void WarningRow::act() {
    // closePanel_ is empty outside the panel, and calling an empty std::function would throw.
    if (closePanel_ && closesPanel(warning_.action)) closePanel_();
    model_.perform(warning_.action, warning_.provider, permission(warning_.kind));
}

void WarningRow::rebuild() {
    const WarningRowState state =
        warningRowState(warning_, model_.running.get(), model_.coordinator() != nullptr,
                        model_.offers(warning_.action, warning_.provider, permission(warning_.kind)));
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Later: the change may come while the old control's click is handled.
    if (control_) {
        // Hidden and taken out of the row at once, so that the old control does not stand beside
        // the new one until the event loop deletes it.
        control_->hide();
        control_->setParent(nullptr);
        control_->deleteLater();
        control_ = nullptr;
    }
    // Some warnings have no control, or none for now; control_ then stays null until a later
    // rebuild().
    if (!state.control) return;
    const WarningControl& control = *state.control;
    const QString title = QString::fromStdString(control.title);
    // A job's button gets the model and the job's kind; the enabled flag is applied just to the
    // plain button.
    if (control.job) {
        control_ = new JobButton(model_, title, *control.job, false, [this] { act(); });
    } else {
        auto* button = new DesignButton(title, false, false);
        button->setEnabled(control.enabled);
        connect(button, &QPushButton::clicked, this, [this] { act(); });
        control_ = button;
    }
    control_->setObjectName("warningControl");
    row->addWidget(control_, 0, Qt::AlignTop);
}

}  // namespace ruvel
