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

QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

}  // namespace

CreditBar::CreditBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CreditBar::setFraction(double fraction) {
    fraction_ = fraction;
    update();
}

void CreditBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const QPainterPath capsule = roundedRect(track, track.height() / 2);
    painter.fillPath(capsule, Theme::barTrack.of(*this));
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
      addKey_(new DesignButton(ElevenLabsSectionState::addKey, false, false)) {
    setObjectName("elevenLabsCard");
    refreshButton_->setObjectName("refreshBalance");
    refreshButton_->setToolTip(ElevenLabsSectionState::refreshHelp);
    refreshButton_->setAccessibleName(ElevenLabsSectionState::refreshHelp);
    unreadable_->setWordWrap(true);
    auto* control = new QHBoxLayout(refresh_);
    control->setContentsMargins(0, 0, 0, 0);
    control->addWidget(refreshButton_);
    control->addWidget(refreshSpinner_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, -rowOverhang, 0, -rowOverhang);
    row->setSpacing(8);
    row->addWidget(line_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);

    content().addWidget(new CardHeading(ElevenLabsSectionState::heading));
    content().addLayout(row);
    content().addWidget(unreadable_);
    content().addWidget(bar_);
    content().addWidget(credits_);
    content().addWidget(reset_);
    finish({addKey_});
    connect(addKey_, &QPushButton::clicked, this, [this] { model_.openKeys(ModelProvider::elevenlabs, false); });
    connect(refreshButton_, &QAbstractButton::clicked, this, [this] { model_.spawnTask(model_.refreshBalance()); });

    const auto changed = [this](const auto&) { update(); };
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.balanceRefreshing.subscribe(changed));
    update();
}

void ElevenLabsSection::update() {
    using Group = ElevenLabsSectionState::Group;
    const ElevenLabsSectionState state = elevenLabsSectionState(model_.snapshot.get(), formats_);
    line_->setText(QString::fromStdString(state.line));
    refresh_->setVisible(state.group == Group::key);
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

HostedSpeechSection::HostedSpeechSection(AppModel& model, ModelProvider provider, QWidget* parent)
    : OverviewCard(parent),
      model_(model),
      provider_(provider),
      modelLine_(detailLabel({})),
      addKey_(new DesignButton(ElevenLabsSectionState::addKey, false, false)) {
    setObjectName("hostedSpeechCard");
    const HostedSpeechSectionState state = hostedSpeechSectionState(provider, std::nullopt, std::nullopt);
    content().addWidget(new CardHeading(HostedSpeechSectionState::heading));
    content().addWidget(new ThemeLabel(QString::fromStdString(state.provider), Theme::value(), Theme::text));
    content().addWidget(modelLine_);
    finish({addKey_});
    connect(addKey_, &QPushButton::clicked, this, [this] { model_.openKeys(provider_, false); });

    const auto changed = [this](const auto&) { update(); };
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.config.subscribe(changed));
    update();
}

void HostedSpeechSection::update() {
    const HostedSpeechSectionState state =
        hostedSpeechSectionState(provider_, model_.snapshot.get(), model_.config.get());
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
    connect(download_, &QPushButton::clicked, this, [this] { model_.openMain(MainPane::settings); });
    snapshot_ = model_.snapshot.subscribe([this](const auto&) { update(); });
    update();
}

void LocalEngineSection::update() {
    const LocalEngineSectionState state = localEngineSectionState(model_.snapshot.get());
    status_->setVisible(state.status.has_value());
    status_->setText(text(state.status));
    download_->setVisible(state.offersDownload);
}

}  // namespace ruvel
