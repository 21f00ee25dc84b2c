/*
 * Builds the row of playback controls and keeps it in step with the player. A change of an
 * observed value, a move of the slider or a change of locale leads to `refresh`, which reads the
 * player anew, has `playerBarState` work out what to show and writes that to the widgets. Clicks
 * only call the player, whose changes come back through the subscriptions. The one thing kept here
 * beside the player is `scrubbing_`, the position of a drag in seconds, set while the slider moves
 * and emptied when its release seeks.
 */
#include "Detail/PlayerBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QtMath>

#include "Base/Environment.h"
#include "Status/Playback.h"
#include "Theme/FocusRing.h"
#include "Theme/PanelFormat.h"
#include "Theme/QtText.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"
#include "Views/ViewLink.h"

namespace ruvel {

namespace {

// Reads the environment at each call; the result is kept in `locale_` and read again on a locale
// change.
icu::Locale userNumbers() {
    return PanelFormat::userLocale(PanelFormat::LocaleCategory::numbers, processEnvironment());
}

// The speed menu's button: its label is the speed, without the style's menu
// arrow, ringed while it shows the keyboard focus. Drawn by the style in the
// button's palette, so it follows a change of appearance (a style sheet
// would keep the palette it found when it was polished).
class SpeedButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Cleared in the style option alone: the arrow is not drawn, while the button keeps its
        // menu and still opens it.
        option.features &= ~QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, *this, 4);
    }
};

}  // namespace

// The icon on a filled circle; only the circle takes clicks.
class PlayButton final : public QAbstractButton {
public:
    explicit PlayButton(QWidget* parent) : QAbstractButton(parent) { setFixedSize(34, 34); }

    // Chooses the icon and has no part in visibility; the name hides QWidget::show() for calls
    // made through a PlayButton.
    void show(bool playing) {
        if (playing_ == playing) return;
        playing_ = playing;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::text.of(*this));
        painter.drawEllipse(QRectF(rect()));
        paintCentredLineIcon(painter, playing_ ? LineIcon::pause : LineIcon::play, 16, rect(),
                             Theme::background.of(*this));
        paintFocusRing(painter, *this, width() / 2.0);
    }
    // Compares squared distances from the centre (17, 17) with 17 * 17 = 289: the point (17, 0) is
    // exactly 289 away and counts, the corner (0, 0) is 578 away and does not.
    bool hitButton(const QPoint& at) const override {
        const QPointF from = at - QRectF(rect()).center();
        return QPointF::dotProduct(from, from) <= qPow(width() / 2.0, 2);
    }

private:
    bool playing_ = false;
};

PlayerBar::PlayerBar(Player& player, bool available, std::string missing, QWidget* parent)
    : QWidget(parent), player_(player), available_(available), missing_(std::move(missing)), locale_(userNumbers()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    controls_ = new QWidget(this);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    back_ = new IconButton(LineIcon::back, 18, Theme::text, controls_);
    back_->setObjectName("back");
    back_->setToolTip("Back 15 seconds");
    back_->setAccessibleName("Back 15 seconds");
    play_ = new PlayButton(controls_);
    play_->setObjectName("play");
    forward_ = new IconButton(LineIcon::forward, 18, Theme::text, controls_);
    forward_->setObjectName("forward");
    forward_->setToolTip("Forward 15 seconds");
    forward_->setAccessibleName("Forward 15 seconds");
    position_ = new ThemeLabel({}, Theme::equalDigits(Theme::caption()), Theme::text, controls_);
    slider_ = new EditSlider(controls_);
    slider_->setObjectName("position");
    slider_->setAccessibleName("Position");
    // A click on the track, or Page Up and Down, moves as far as a skip.
    slider_->setPageStep(int(Playback::skipSeconds * 1000));
    // Has an effect on macOS only.
    slider_->setAttribute(Qt::WA_MacSmallSize);
    tintSlider();
    position_->setObjectName("positionText");
    length_ = new ThemeLabel({}, Theme::equalDigits(Theme::caption()), Theme::secondaryText, controls_);
    length_->setObjectName("length");
    speed_ = new SpeedButton(controls_);
    speed_->setObjectName("speed");
    speed_->setFont(Theme::caption());
    speed_->setAutoRaise(true);
    speed_->setPopupMode(QToolButton::InstantPopup);
    speed_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    speed_->setToolTip("Playback speed");
    speed_->setAccessibleName("Playback speed");
    speeds_ = new QMenu(speed_);
    speed_->setMenu(speeds_);
    for (QWidget* item : std::initializer_list<QWidget*>{back_, play_, forward_, position_}) row->addWidget(item);
    row->addWidget(slider_, 1);
    row->addWidget(length_);
    row->addWidget(speed_);
    column->addWidget(controls_);

    message_ = detailLabel({}, this);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    column->addWidget(message_);

    // The target is read from `state_` at the click, so it is the one the latest `refresh` worked
    // out from the player's time.
    QObject::connect(back_, &QAbstractButton::clicked, this, [this] { player_.seek(state_.back); });
    QObject::connect(forward_, &QAbstractButton::clicked, this, [this] { player_.seek(state_.forward); });
    QObject::connect(play_, &QAbstractButton::clicked, this, [this] {
        // Asks the player itself, so the click reverses what the player does now, whatever icon is
        // painted.
        if (player_.isPlaying.get()) {
            player_.pause();
        } else {
            player_.play();
        }
    });
    // The slider counts in milliseconds: 83500 becomes 83.5 seconds. Nothing is sought here;
    // `refresh` shows the dragged position in place of the player's.
    slider_->edited = [this](int value) {
        scrubbing_ = value / 1000.0;
        refresh();
    };
    slider_->editEnded = [this](int) {
        // An end without a move before it has no position to seek to.
        if (!scrubbing_) return;
        // Emptied before the seek, since a refresh that the seek sets off would otherwise still
        // show the drag instead of the player's time.
        const double to = *std::exchange(scrubbing_, std::nullopt);
        player_.seek(to);
        // Needed also when the seek changes no observed value: the text must go back from the drag
        // to the player.
        refresh();
    };

    // The handlers ignore the value they are given, as `refresh` reads all six together.
    auto* link = new ViewLink(*this);
    link->keep(player_.time.subscribe([this](const double&) { refresh(); }));
    link->keep(player_.duration.subscribe([this](const double&) { refresh(); }));
    link->keep(player_.isPlaying.subscribe([this](const bool&) { refresh(); }));
    link->keep(player_.failed.subscribe([this](const bool&) { refresh(); }));
    link->keep(player_.soundOutputGone.subscribe([this](const bool&) { refresh(); }));
    link->keep(player_.rate.subscribe([this](const double&) { refresh(); }));
    // Fills `state_` for the first time. Its list of speeds is empty until then, so this call also
    // builds the menu.
    refresh();
}

void PlayerBar::refresh() {
    const PlayerReading reading{.time = player_.time.get(),
                                .duration = player_.duration.get(),
                                .isPlaying = player_.isPlaying.get(),
                                .failed = player_.failed.get(),
                                .rate = player_.rate.get(),
                                .soundOutputGone = player_.soundOutputGone.get()};
    PlayerBarState state = playerBarState(reading, scrubbing_, available_, missing_, locale_);
    // The menu is built again only when its items change, not at every tick.
    const bool newSpeeds = state.speeds != state_.speeds;
    // Replaced only after the comparison above, which needs the speeds shown until now.
    state_ = std::move(state);
    controls_->setEnabled(state_.enabled);
    play_->show(state_.playing);
    play_->setToolTip(qt(state_.playHelp));
    play_->setAccessibleName(qt(state_.playLabel));
    position_->setText(qt(state_.position));
    // The range goes before the value, because a Qt slider holds its value within its range. Both
    // are 64-bit milliseconds cut to what an int holds, 2147483647, or almost 25 days.
    slider_->setRange(0, int(std::min<std::int64_t>(state_.sliderMaximum, std::numeric_limits<int>::max())));
    slider_->showValue(int(std::min<std::int64_t>(state_.sliderValue, std::numeric_limits<int>::max())));
    length_->setText(qt(state_.length));
    speed_->setText(qt(state_.rate));
    // The check mark and the texts are part of the items, so a new rate or a new locale builds the
    // menu again too.
    if (newSpeeds) {
        speeds_->clear();
        for (const SpeedItem& item : state_.speeds) {
            QAction* action = speeds_->addAction(qt(item.text));
            action->setCheckable(true);
            action->setChecked(item.checked);
            // The rate is copied into the handler, as `item` belongs to a list that the next
            // change replaces.
            QObject::connect(action, &QAction::triggered, this, [this, rate = item.rate] { player_.setRate(rate); });
        }
    }
    message_->setText(state_.message ? qt(*state_.message) : QString());
    message_->setVisible(state_.message.has_value());
}

void PlayerBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, rect(), 10, Theme::border.of(*this));
}

// The colour is copied into the slider's palette and does not follow the scheme by itself, so
// `changeEvent` calls this again.
void PlayerBar::tintSlider() {
    QPalette tinted = slider_->palette();
    tinted.setColor(QPalette::Highlight, Theme::text.of(*this));
    slider_->setPalette(tinted);
}

void PlayerBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        locale_ = userNumbers();
        refresh();
    }
    // Setting the slider's palette notifies the slider and not this bar, so this does not call
    // itself again.
    if (event->type() == QEvent::PaletteChange) tintSlider();
    QWidget::changeEvent(event);
}

}  // namespace ruvel
