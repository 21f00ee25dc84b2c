/*
 * Builds the three engine cards and keeps them in step with the model. Each card creates its
 * widgets once in its constructor, subscribes to the model's values it depends on and then calls
 * `rebuild`, which derives a plain state from the present values and applies it to those widgets.
 * No derived state is kept between rebuilds, so it does not matter which value changed or in what
 * order. The subscriptions are members of the card, as their callbacks capture `this`. BalanceRow
 * and CreditBar serve the ElevenLabs card.
 */
#include "Window/EngineSections.h"

#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>

#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/CardHeading.h"
#include "Theme/DesignButton.h"
#include "Theme/IconButton.h"
#include "Theme/RoundedShapes.h"
#include "Window/CardState.h"

namespace ruvel {
namespace {

constexpr int barHeight = 6;
constexpr int controlSide = 28;
// The balance row gives back this much above and below, so that its 28 px
// control does not widen the gaps between the card's lines.
constexpr int rowOverhang = 4;

// An absent value becomes an empty string, so a label about to be hidden keeps no text from the
// state before.
QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

}  // namespace

// The balance row: its line at least as high as the control, then giving
// back `rowOverhang` above and below while the control is its tallest part,
// so that the control reaches into the card's spacing. Qt takes a negative
// margin for the style's default, so the row is this item around its layout.
class BalanceRow : public QLayoutItem {
public:
    // Takes ownership of the row, which must belong to no other layout or widget, as the
    // destructor deletes it. The widgets in the row do not go with it; they belong to the card.
    explicit BalanceRow(QHBoxLayout* row) : row_(row) {}
    ~BalanceRow() override { delete row_; }

    // Without the control the row is its text alone.
    void setOverhang(bool overhang) { overhang_ = overhang; }

    QSize sizeHint() const override { return given(row_->sizeHint()); }
    QSize minimumSize() const override { return given(row_->minimumSize()); }
    // The width may grow as far as the row allows, but the height is held to the hint, so spare
    // height in the card is not given to this row.
    QSize maximumSize() const override { return {row_->maximumSize().width(), sizeHint().height()}; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return row_->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return given({width, row_->heightForWidth(width)}).height(); }
    bool isEmpty() const override { return row_->isEmpty(); }
    // Passed on because the row caches its size hints; without this a changed line would be laid
    // out by the old ones.
    void invalidate() override { row_->invalidate(); }
    void setGeometry(const QRect& rect) override {
        // `geometry` reports the rectangle the card's layout gave, even when the row inside
        // reaches past it.
        geometry_ = rect;
        // The reverse of `given`: a row 28 px high was offered as 28 - 8 = 20, so a rectangle of
        // 20 passes (20 + 8 <= 28) and the row is laid out from 4 px above it to 4 px below, 28
        // again. A rectangle of 24 does not pass (32 > 28) and is used as it is.
        const bool out = overhang_ && rect.height() + 2 * rowOverhang <= controlSide;
        row_->setGeometry(out ? rect.adjusted(0, -rowOverhang, 0, rowOverhang) : rect);
    }
    QRect geometry() const override { return geometry_; }

private:
    QSize given(QSize inner) const {
        // A row taller than the control, such as a wrapped line of 40 px, keeps its full height;
        // taking 8 px off it would push the text into its neighbours.
        const bool out = overhang_ && inner.height() <= controlSide;
        return {inner.width(), out ? inner.height() - 2 * rowOverhang : inner.height()};
    }

    QHBoxLayout* row_;
    bool overhang_ = false;
    QRect geometry_;
};

CreditBar::CreditBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CreditBar::setFraction(double fraction) {
    // Kept as given: the limit to 0...1 is applied in paintEvent, so `fraction` returns the value
    // without it.
    fraction_ = fraction;
    update();
}

void CreditBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    // Half the height as the radius, 3 px for the 6 px bar, makes the ends half circles.
    const QPainterPath capsule = roundedRect(track, track.height() / 2);
    painter.fillPath(capsule, Theme::barTrack.of(*this));
    // The clip gives the fill the track's round ends, where its own square corners would stick
    // out. At a width of 200 a fraction of 0.25 fills 50 px, and one of 1.3 fills all 200.
    painter.setClipPath(capsule);
    const double clamped = std::clamp(fraction_, 0.0, 1.0);
    painter.fillRect(QRectF(track.left(), track.top(), track.width() * clamped, track.height()),
                     Theme::barFill.of(*this));
}

ElevenLabsSection::ElevenLabsSection(AppModel& model, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      formats_(Formats::user()),
      line_(new ThemeLabel({}, Theme::value(), Theme::text)),
      refresh_(new QWidget),
      refreshButton_(new IconButton(LineIcon::refresh, 16, Theme::secondaryText)),
      refreshSpinner_(new Spinner(controlSide)),
      unreadable_(new ThemeLabel(ElevenLabsSectionState::keyUnreadableDetail, Theme::caption(), Theme::danger)),
      bar_(new CreditBar),
      credits_(detailLabel({})),
      reset_(detailLabel({})),
      addKey_(new DesignButton(addTheKey, false, false)) {
    setObjectName("elevenLabsCard");
    refreshButton_->setObjectName("refreshBalance");
    refreshButton_->setToolTip(ElevenLabsSectionState::refreshHelp);
    refreshButton_->setAccessibleName(ElevenLabsSectionState::refreshHelp);
    for (ThemeLabel* label : {line_, unreadable_, credits_, reset_}) label->setWordWrap(true);
    auto* control = new QHBoxLayout(refresh_);
    control->setContentsMargins(0, 0, 0, 0);
    control->addWidget(refreshButton_);
    control->addWidget(refreshSpinner_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(line_, 1, Qt::AlignVCenter);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    // The row is installed on no widget and sits in a plain QLayoutItem, so no layout gives these
    // two a parent. Without one they would show as windows of their own and would not be destroyed
    // with the card.
    line_->setParent(this);
    refresh_->setParent(this);
    balanceRow_ = new BalanceRow(row);

    content().addWidget(new CardHeading(ElevenLabsSectionState::heading));
    content().addItem(balanceRow_);
    content().addWidget(unreadable_);
    content().addWidget(bar_);
    content().addWidget(credits_);
    content().addWidget(reset_);
    finish({addKey_});
    connect(addKey_, &QPushButton::clicked, this, [this] { model_.openKeys(ModelProvider::elevenlabs, false); });
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] { model_.spawnTask(model_.refreshBalance()); });

    // The parameter is generic because the two values differ in type, and unused because `rebuild`
    // reads the model itself.
    const auto changed = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.balanceRefreshing.subscribe(changed));
    rebuild();
}

void ElevenLabsSection::rebuild() {
    using Group = ElevenLabsSectionState::Group;
    const ElevenLabsSectionState state =
        elevenLabsSectionState(model_.snapshot.get(), model_.coordinator() != nullptr, formats_);
    line_->setText(QString::fromStdString(state.line));
    refresh_->setVisible(state.group == Group::key);
    balanceRow_->setOverhang(state.group == Group::key);
    // The overhang changes the row's height without any widget reporting it, and the layout caches
    // its measures, so it must be told to measure again.
    content().invalidate();
    // Button and spinner take turns inside the same host, so the row keeps a control while a
    // refresh runs. When the host is hidden, neither shows.
    refreshButton_->setVisible(!model_.balanceRefreshing.get());
    refreshSpinner_->setVisible(model_.balanceRefreshing.get());
    unreadable_->setVisible(state.unreadableDetail);
    bar_->setVisible(state.fraction.has_value());
    bar_->setFraction(state.fraction.value_or(0));
    bar_->setAccessibleName(text(state.creditHelp));
    credits_->setVisible(state.creditLine.has_value());
    credits_->setText(text(state.creditLine));
    reset_->setVisible(state.resetLine.has_value());
    reset_->setText(text(state.resetLine));
    addKey_->setVisible(state.group == Group::noKey);
}

// The provider is fixed for the card's life; OverviewPane builds another card when the settings
// name a different hosted one.
HostedSpeechSection::HostedSpeechSection(AppModel& model, ModelProvider provider, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      provider_(provider),
      providerLine_(new ThemeLabel({}, Theme::value(), Theme::text)),
      modelLine_(detailLabel({})),
      addKey_(new DesignButton(addTheKey, false, false)) {
    setObjectName("hostedSpeechCard");
    modelLine_->setWordWrap(true);
    content().addWidget(new CardHeading(HostedSpeechSectionState::heading));
    content().addWidget(providerLine_);
    content().addWidget(modelLine_);
    finish({addKey_});
    connect(addKey_, &QPushButton::clicked, this, [this] { model_.openKeys(provider_, false); });

    const auto changed = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.snapshot.subscribe(changed));
    // The state draws on the configuration as well as the snapshot, so a change of either must
    // rebuild the card.
    observations_.push_back(model_.config.subscribe(changed));
    rebuild();
}

void HostedSpeechSection::rebuild() {
    const HostedSpeechSectionState state =
        hostedSpeechSectionState(provider_, model_.snapshot.get(), model_.config.get());
    providerLine_->setText(QString::fromStdString(state.provider));
    modelLine_->setVisible(state.model.has_value());
    modelLine_->setText(text(state.model));
    addKey_->setVisible(state.addKey);
}

LocalEngineSection::LocalEngineSection(AppModel& model, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      status_(detailLabel({})),
      download_(new DesignButton(LocalEngineSectionState::download, false, false)) {
    setObjectName("localEngineCard");
    status_->setWordWrap(true);
    content().addWidget(new CardHeading(LocalEngineSectionState::heading));
    content().addWidget(new ThemeLabel(LocalEngineSectionState::onThisComputer, Theme::value(), Theme::text));
    content().addWidget(status_);
    finish({download_});
    // The button starts no download itself; it asks the model for the Settings pane.
    connect(download_, &QPushButton::clicked, this, [this] { model_.openMain(MainPane::settings); });
    snapshot_ = model_.snapshot.subscribe([this](const auto&) { rebuild(); });
    rebuild();
}

void LocalEngineSection::rebuild() {
    const LocalEngineSectionState state = localEngineSectionState(model_.snapshot.get());
    status_->setVisible(state.status.has_value());
    status_->setText(text(state.status));
    download_->setVisible(state.offersDownload);
}

}  // namespace ruvel
