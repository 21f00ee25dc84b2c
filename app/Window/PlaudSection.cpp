/*
 * Builds the card once with the widgets of all its states, then only switches their visibility and
 * text. The constructor subscribes rebuild() to the running job, the snapshot and the nickname,
 * and each change works out the whole state again through plaudSectionState(). The click handlers
 * act on the model alone, so what they change reaches the card through those same subscriptions.
 */
#include "Window/PlaudSection.h"

#include <QHBoxLayout>

#include "Panel/JobButton.h"
#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/CardHeading.h"
#include "Theme/DesignButton.h"
#include "Window/CardState.h"

namespace ruvel {

PlaudSection::PlaudSection(AppModel& model, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      formats_(Formats::user()),
      waiting_(new QWidget),
      line_(new ThemeLabel({}, Theme::value(), Theme::text)),
      validUntil_(detailLabel({})),
      cancel_(new DesignButton(PlaudSectionState::cancel, false, false)),
      logOut_(new JobButton(model, PlaudSectionState::logOut, JobKind::logout, false, [&model] { model.logOut(); })),
      logIn_(new JobButton(model, PlaudSectionState::logIn, JobKind::login, false, [&model] { model.logIn(); })) {
    setObjectName("plaudCard");
    line_->setWordWrap(true);
    // At most two lines of a long name.
    line_->setMaximumHeight(2 * QFontMetrics(Theme::value()).lineSpacing());
    validUntil_->setWordWrap(true);
    auto* waiting = new QHBoxLayout(waiting_);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(8);
    waiting->addWidget(new ThemeLabel(PlaudSectionState::waiting, Theme::value(), Theme::text));
    waiting->addWidget(new Spinner);
    waiting->addStretch(1);
    content().addWidget(new CardHeading(PlaudSectionState::heading));
    content().addWidget(waiting_);
    content().addWidget(line_);
    content().addWidget(validUntil_);
    finish({cancel_, logOut_, logIn_});
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelJob(JobKind::login); });

    // Generic because the three published values differ in type. The value passed in is ignored:
    // rebuild() reads all three from the model again.
    const auto changed = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.running.subscribe(changed));
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.nickname.subscribe(changed));
    rebuild();
}

void PlaudSection::rebuild() {
    using Group = PlaudSectionState::Group;
    const PlaudSectionState state = plaudSectionState(model_.running.get(), model_.snapshot.get(),
                                                      model_.coordinator() != nullptr, model_.nickname.get(), formats_);
    // The waiting row and the line exclude each other, and at most one of the three buttons shows,
    // as each is tied to a different group.
    waiting_->setVisible(state.group == Group::waiting);
    line_->setVisible(state.group != Group::waiting);
    line_->setText(QString::fromStdString(state.line));
    // Follows its own optional, not the group. Without a date the text is emptied too, so no
    // earlier one stays behind in the hidden label.
    validUntil_->setVisible(state.validUntil.has_value());
    validUntil_->setText(QString::fromStdString(state.validUntil.value_or("")));
    cancel_->setVisible(state.group == Group::waiting);
    logOut_->setVisible(state.group == Group::loggedIn);
    logIn_->setVisible(state.group == Group::notLoggedIn);
}

}  // namespace ruvel
