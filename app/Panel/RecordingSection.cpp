/*
 * Builds the three alternative rows of the recording controls and a message line once, then shows,
 * hides and refills them as the recorder changes. Each observed value but the picker's leads to
 * rebuild(), which computes one RecordingSectionState from the recorder's current values and
 * copies it into the widgets. Clicks go the other way, to the model or its recorder, and come back
 * as changed values; the handlers do not touch the widgets. LevelMeter runs its own short
 * animation between the levels it is given.
 */
#include "Panel/RecordingSection.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Panel/Dot.h"
#include "Panel/RecordingSectionState.h"
#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/RoundedShapes.h"
#include "Theme/ThemeLabel.h"

namespace ruvel {
namespace {

constexpr int rowHeight = 28;
constexpr int dotSize = 8;
constexpr int meterHeight = 4;
constexpr int meterMotionMs = 100;
// Between the bar's row and its video line.
constexpr int videoLineSpacing = 2;
// The least room between the meter and the buttons.
constexpr int minimumGap = 4;

// The size is passed along because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), qsizetype(view.size())); }

// The record button's dot, the same colour in both appearances; grey while
// the controls are disabled, as a red one would promise a recording that
// cannot start.
QIcon recordIcon(bool startable) {
    // Twice the pixels at a device pixel ratio of 2: the pixmap is 16 by 16 pixels but is painted
    // in 8 by 8 logical units, so the ellipse below uses dotSize unscaled and stays sharp on a
    // dense screen.
    QPixmap dot(dotSize * 2, dotSize * 2);
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((startable ? Theme::record : Theme::secondaryText).in(ColorScheme::light));
    painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
    return QIcon(dot);
}

// The video menu's button: a chevron drawn in the text colour, 9 px wide.
class ChevronButton final : public DesignButton {
public:
    ChevronButton() : DesignButton({}, false, false) {}

    QSize sizeHint() const override { return {28, rowHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints the button first, so the chevron lands on top of it. A second
        // painter on the same widget may open only once the base's has ended.
        DesignButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1 : 0.45);
        painter.setPen(QPen(Theme::text.of(*this), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The points are offsets from the centre, 4.5 to either side, so the chevron stays centred
        // at whatever size the layout gives the button.
        const QPointF centre = QRectF(rect()).center();
        QPainterPath chevron;
        chevron.moveTo(centre + QPointF(-4.5, -2));
        chevron.lineTo(centre + QPointF(0, 2.5));
        chevron.lineTo(centre + QPointF(4.5, -2));
        painter.drawPath(chevron);
    }
};

// One line that ends in "…" when the row leaves it too little room.
class ElidingLabel final : public ThemeLabel {
public:
    ElidingLabel() : ThemeLabel({}, Theme::caption(), Theme::secondaryText) {
        // Ignored lets the layout make the label narrower than its text, so that a long text is
        // cut by paintEvent() instead of widening the panel.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override {
        // The width of the whole text, not of the cut one, plus the margins, as buildBar() indents
        // this label by a left margin.
        const QMargins margins = contentsMargins();
        return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
                ThemeLabel::sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Draws the text itself in place of the base class, which would clip it without the "…".
        // The text is measured against contentsRect(), so the indent is not counted as room for
        // it.
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

QHBoxLayout* row(QWidget* owner, int spacing) {
    // Constructed with its owner, the layout installs itself there and belongs to it; callers just
    // add widgets.
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

RecordingSection::RecordingSection(AppModel& model, std::function<void()> closePanel, QWidget* parent)
    : QWidget(parent),
      model_(model),
      closePanel_(std::move(closePanel)),
      controls_(new QWidget),
      starting_(new QWidget),
      bar_(new QWidget),
      message_(new ThemeLabel({}, Theme::caption(), Theme::danger)) {
    // The build functions fill the widget pointers that rebuild() uses without a null check, so
    // they must run before the subscriptions and the first rebuild().
    buildControls();
    buildStarting();
    buildBar();
    message_->setWordWrap(true);
    message_->setObjectName("recordingMessage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Adding the parts to the column also gives them their parent, the section, which from then on
    // deletes them.
    for (QWidget* part : {controls_, starting_, bar_, static_cast<QWidget*>(message_)}) column->addWidget(part);
    MeetingRecorder& recorder = model_.recorder();
    // The callbacks ignore the value they are handed: rebuild() reads all of the recorder's values
    // afresh, so it does not matter which of them changed.
    text_ = recorder.text().subscribe([this](const auto&) { rebuild(); });
    isStarting_ = recorder.isStarting().subscribe([this](const auto&) { rebuild(); });
    level_ = recorder.level().subscribe([this](const auto&) { rebuild(); });
    messageObservation_ = recorder.message().subscribe([this](const auto&) { rebuild(); });
    // Only a start that got past the recorder's checks shows a picker: a
    // refusal before it stays in the panel, where the person sees it.
    picking_ = recorder.picking().subscribe([this](bool shown) {
        if (shown) closePanel_();
    });
    // Sets the first content, which also hides the parts that do not apply yet.
    rebuild();
}

void RecordingSection::buildControls() {
    QHBoxLayout* layout = row(controls_, 6);
    record_ = new DesignButton(text(RecordingText::start), false, true);
    record_->setObjectName("recordButton");
    // Starts out with the enabled look, matching a new widget's enabled state; rebuild() redraws
    // the icon only when that state changes.
    record_->setIcon(recordIcon(true));
    record_->setIconSize(QSize(dotSize, dotSize));
    connect(record_, &QPushButton::clicked, this, [this] { model_.startRecording(RecordingMode::audioOnly); });
    videoButton_ = new ChevronButton;
    videoButton_->setObjectName("videoMenuButton");
    videoButton_->setToolTip(RecordingSectionState::videoMenuHelp);
    videoButton_->setAccessibleName(RecordingSectionState::videoMenuHelp);
    videoMenu_ = new QMenu(videoButton_);
    // The menu is filled once, as the modes are fixed. Each action captures its own copy of the
    // mode, since the loop variable is gone by the time of a click.
    for (RecordingMode mode : videoModes()) {
        videoMenu_->addAction(text(RecordingText::title(mode)), this, [this, mode] { model_.startRecording(mode); });
    }
    videoButton_->setMenu(videoMenu_);
    // The stretch gives the record button all the spare width, while the chevron keeps its own.
    layout->addWidget(record_, 1);
    layout->addWidget(videoButton_);
}

void RecordingSection::buildStarting() {
    QHBoxLayout* layout = row(starting_, 8);
    starting_->setFixedHeight(rowHeight);
    layout->addWidget(new Spinner);
    layout->addWidget(new ThemeLabel(text(RecordingControls::startingText), Theme::caption(), Theme::secondaryText), 1);
}

void RecordingSection::buildBar() {
    auto* column = new QVBoxLayout(bar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(videoLineSpacing);
    // The row gets a widget of its own so that the video line can stand below it in the bar's
    // column.
    auto* controls = new QWidget;
    QHBoxLayout* layout = row(controls, 8);
    dot_ = new Dot(Theme::record);
    time_ = new ThemeLabel({}, Theme::equalDigits(Theme::bodySemibold()), Theme::text);
    meter_ = new LevelMeter;
    video_ = new ElidingLabel;
    video_->setObjectName("videoText");
    pause_ = new DesignButton(text(RecordingText::pause), false, false);
    pause_->setObjectName("pauseButton");
    stop_ = new DesignButton(text(RecordingText::stop), false, false);
    stop_->setObjectName("stopButton");
    connect(pause_, &QPushButton::clicked, this, [this] {
        MeetingRecorder& recorder = model_.recorder();
        // One button does both. What a click does is decided from the recorder's text at that
        // moment, not from the button's title; with no text it falls to pause().
        const std::optional<RecordingText>& shown = recorder.text().get();
        if (shown && shown->paused) {
            recorder.resume();
        } else {
            recorder.pause();
        }
    });
    connect(stop_, &QPushButton::clicked, this,
            [this] { model_.spawnTask(model_.recorder().stop(RecordingEnd::stop)); });
    for (QWidget* part : {static_cast<QWidget*>(dot_), static_cast<QWidget*>(time_), static_cast<QWidget*>(meter_)}) {
        layout->addWidget(part);
    }
    // The spacer takes up the free width, which keeps the meter beside the time and pushes the
    // buttons to the right end.
    layout->addItem(new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (DesignButton* button : {pause_, stop_}) {
        // A fixed size keeps the buttons from sharing the free width with the spacer.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    column->addWidget(controls);
    // On a line of its own under the time: beside the time, the meter and two
    // buttons the 300-wide panel leaves too little room to read "Window", and
    // none at all for "Video ended" beside "Resume".
    video_->setContentsMargins(dotSize + 8, 0, 0, 0);
    column->addWidget(video_);
}

// Safe to call at any time and repeatedly: it depends on the recorder and the coordinator alone,
// not on what was shown before. The controls hold one alternative, so at most one of the start
// controls and the starting row is visible.
void RecordingSection::rebuild() {
    MeetingRecorder& recorder = model_.recorder();
    const RecordingSectionState state =
        recordingSectionState(recorder.text().get(), recorder.isStarting().get(), model_.coordinator() != nullptr,
                              recorder.level().get(), recorder.message().get());
    // Points into `state`, so it is valid just within this call; null when the controls are not
    // the start ones.
    const auto* start = std::get_if<RecordingControls::Start>(&state.controls.value);
    controls_->setVisible(start != nullptr);
    const bool startable = start && start->enabled;
    // Asked relative to the section, because isEnabled() would also be false when a parent is
    // disabled and would then differ from what was set here. The comparison also spares drawing a
    // new icon at each change of the level.
    if (controls_->isEnabledTo(this) != startable) {
        controls_->setEnabled(startable);
        record_->setIcon(recordIcon(startable));
    }
    starting_->setVisible(std::holds_alternative<RecordingControls::Starting>(state.controls.value));
    bar_->setVisible(state.bar.has_value());
    // Without a bar its widgets keep their last values, unseen, and are all set again here when
    // the next one appears.
    if (state.bar) {
        const RecordingBarState& shown = *state.bar;
        dot_->setOpacity(shown.dotOpacity);
        time_->setText(QString::fromStdString(shown.time));
        time_->setColor(shown.timeDimmed ? Theme::secondaryText : Theme::text);
        meter_->setFill(shown.meterFill);
        video_->setVisible(shown.video.has_value());
        // Emptied as well as hidden, so that no old text stays behind in the label.
        video_->setText(QString::fromStdString(shown.video.value_or("")));
        pause_->setText(QString::fromStdString(shown.pauseTitle));
        pause_->setEnabled(shown.buttonsEnabled);
        stop_->setEnabled(shown.buttonsEnabled);
    }
    message_->setVisible(state.message.has_value());
    message_->setText(QString::fromStdString(state.message.value_or("")));
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent), motion_(new QVariantAnimation(this)) {
    setFixedSize(int(RecordingSectionState::meterWidth), meterHeight);
    motion_->setDuration(meterMotionMs);
    motion_->setEasingCurve(QEasingCurve::Linear);
    // Each animation step stores its value in shown_, the width that is painted, so shown_ trails
    // target_ until the motion ends.
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void LevelMeter::setFill(double width) {
    // rebuild() calls this for changes other than the level too; without the early return, each
    // would restart the motion towards the same width.
    if (width == target_) return;
    target_ = width;
    // A running animation ignores start(), so it is stopped first. The new motion sets out from
    // the width now on screen, not from the old target: halfway from 0 to 36 the fill is at 18,
    // and a new width of 9 moves it from 18 to 9 without a jump.
    motion_->stop();
    motion_->setStartValue(shown_);
    motion_->setEndValue(width);
    motion_->start();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    // Half the height, 2 px of 4, makes both ends round.
    const qreal radius = track.height() / 2;
    painter.fillPath(roundedRect(track, radius), Theme::barTrack.of(*this));
    if (shown_ > 0)
        painter.fillPath(roundedRect(QRectF(0, 0, shown_, track.height()), radius), Theme::barFill.of(*this));
}

}  // namespace ruvel
