/*
 * Builds a column of buttons and captions, then keeps the captions in step with the services by
 * rewriting all of them whenever one published value changes. The button handlers only call the
 * services and touch no label; new text arrives through the subscriptions and update(). Showing
 * the section spawns refresh(), and hiding it cancels that run. Spawned work gets a weak pointer
 * to lifetime_, so the work itself does not keep that token alive after the section is gone.
 */
#include "Window/DeveloperSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <initializer_list>

#include "Theme/PanelFormat.h"
#include "Theme/Theme.h"
#include "Theme/ThemeLabel.h"
#include "Window/DeveloperText.h"

namespace ruvel {

namespace {

// Starts empty, since update() supplies the text; wrapping lets a long status or error grow
// downwards.
QLabel* caption(QWidget* parent, ThemeColor color = Theme::text) {
    auto* label = new ThemeLabel({}, Theme::caption(), color, parent);
    label->setWordWrap(true);
    return label;
}

QString text(const std::string& value) { return QString::fromStdString(value); }

// Buttons side by side at the start of a row.
void addButtons(QVBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    // The row is made without a parent; addLayout hands it to the outer layout. The trailing
    // stretch takes the spare width, which keeps the buttons at the left.
    auto* row = new QHBoxLayout;
    for (QPushButton* button : buttons) row->addWidget(button);
    row->addStretch();
    layout->addLayout(row);
}

}  // namespace

DeveloperSection::DeveloperSection(AppServices& services, Executor& executor, QWidget* parent)
    : QWidget(parent), services_(services), executor_(executor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QFont headingFont = Theme::caption();
    headingFont.setBold(true);
    auto* heading = new QLabel("Developer", this);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* notify = new QPushButton("Send test notification", this);
    addButtons(layout, {notify});
    permission_ = caption(this);
    lastAction_ = caption(this);
    layout->addWidget(permission_);
    layout->addWidget(lastAction_);

    auto* registerItem = new QPushButton("Register login item", this);
    auto* unregisterItem = new QPushButton("Unregister", this);
    addButtons(layout, {registerItem, unregisterItem});
    loginItem_ = caption(this);
    loginItemError_ = caption(this, Theme::danger);
    layout->addWidget(loginItem_);
    layout->addWidget(loginItemError_);

    scheduler_ = new QPushButton(this);
    addButtons(layout, {scheduler_});
    schedulerLine_ = caption(this);
    legacyLine_ = caption(this);
    layout->addWidget(schedulerLine_);
    layout->addWidget(legacyLine_);

    // The task handle is not kept here, so hideEvent cannot cancel a test notification already
    // under way.
    connect(notify, &QPushButton::clicked, this,
            [this] { spawn(executor_, std::weak_ptr<const void>(lifetime_), services_.sendTestNotification()); });
    connect(registerItem, &QPushButton::clicked, this, [this] { services_.registerLoginItem(); });
    connect(unregisterItem, &QPushButton::clicked, this, [this] { services_.unregisterLoginItem(); });
    connect(scheduler_, &QPushButton::clicked, this, [this] {
        // Decided from the interval at the time of the click, the same value that gives the button
        // its title in update().
        if (services_.schedulerInterval.get()) {
            services_.stopScheduler();
        } else {
            services_.startSchedulerTest();
        }
    });

    // Generic because the published values differ in type. The argument is ignored: update() reads
    // every value afresh, so one callback serves all the subscriptions.
    auto changed = [this](const auto&) { update(); };
    observations_.push_back(services_.notificationPermission.subscribe(changed));
    observations_.push_back(services_.lastAction.subscribe(changed));
    observations_.push_back(services_.loginItemStatus.subscribe(changed));
    observations_.push_back(services_.loginItemError.subscribe(changed));
    observations_.push_back(services_.schedulerFires.subscribe(changed));
    observations_.push_back(services_.schedulerLastFire.subscribe(changed));
    observations_.push_back(services_.schedulerLastTrigger.subscribe(changed));
    observations_.push_back(services_.schedulerInterval.subscribe(changed));
    observations_.push_back(services_.legacyStatus.subscribe(changed));
    // Fills the labels for the first time, whether or not subscribing reports the current value.
    update();
}

// Needs every label and the scheduler button to exist, so the constructor creates them before it
// subscribes.
void DeveloperSection::update() {
    permission_->setText(text("Notifications: " + DeveloperText::permission(services_.notificationPermission.get())));
    lastAction_->setText(text("Last action: " + services_.lastAction.get().value_or("none")));
    loginItem_->setText(text("Login item: " + DeveloperText::loginItem(services_.loginItemStatus.get())));
    const std::optional<std::string>& error = services_.loginItemError.get();
    loginItemError_->setText(text(error.value_or("")));
    // A hidden label takes no room in the layout, so there is no gap without an error.
    loginItemError_->setVisible(error.has_value());
    scheduler_->setText(text(DeveloperText::schedulerButton(services_.schedulerInterval.get())));
    // Filled by position: the order must stay that of the fields in SchedulerState.
    const DeveloperText::SchedulerState state{services_.schedulerFires.get(), services_.schedulerLastFire.get(),
                                              services_.schedulerLastTrigger.get(), services_.schedulerInterval.get()};
    const Environment& environment = services_.environment();
    schedulerLine_->setText(text(DeveloperText::schedulerLine(
        state, PanelFormat::userLocale(PanelFormat::LocaleCategory::dates, environment), TimeZone::current())));
    legacyLine_->setText(text(DeveloperText::legacyLine(services_.legacyStatus.get())));
}

Task<void> DeveloperSection::refresh() {
    co_await services_.refreshNotificationPermission();
    services_.refreshLoginItemStatus();
    co_await services_.refreshLegacyStatus();
}

void DeveloperSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A second show without a hide in between would otherwise leave the earlier run going with its
    // handle overwritten.
    if (refreshing_) refreshing_->cancel();
    refreshing_ = spawn(executor_, std::weak_ptr<const void>(lifetime_), refresh());
}

void DeveloperSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Empties the member before cancelling, so a later hide or show finds no old handle to cancel
    // again.
    if (refreshing_) std::exchange(refreshing_, std::nullopt)->cancel();
}

}  // namespace ruvel
