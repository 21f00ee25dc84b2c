/*
 * Builds the page once and then follows the model on two paths. Changes of the configuration,
 * snapshot or message go to `rebuild`, which updates the existing widgets and ends in
 * `rebuildEngine`; changes of the warnings or snapshot go to `rebuildStatus`. The status box and
 * the engine card are replaced whole, so the methods that build them remember what they last built
 * and return early when it would come out the same. Where the two are placed depends on the order
 * in which the constructor fills the stack and the grid.
 */
#include "Window/OverviewPane.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Panel/JobButton.h"
#include "Panel/Spinner.h"
#include "Panel/WarningRow.h"
#include "Shell/AppModel.h"
#include "Theme/BorderedBox.h"
#include "Theme/DesignButton.h"
#include "Theme/LineIconView.h"
#include "Theme/MessageStrip.h"
#include "Theme/PaneHeader.h"
#include "Theme/ThemeLabel.h"
#include "Window/CardGrid.h"
#include "Window/Discard.h"
#include "Window/ElidedLabel.h"
#include "Window/EngineSections.h"
#include "Window/PlaudSection.h"
#include "Window/SyncSection.h"

namespace ruvel {
namespace {

constexpr const char* overviewTitle = "Overview";
constexpr const char* openArchiveTitle = "Open archive";
constexpr const char* syncNow = "Sync now";

QWidget* header(AppModel& model, DesignButton* openArchiveButton) {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(openArchiveButton);
    // The click callback holds the model by reference, so the model must outlive the button.
    auto* sync = new JobButton(model, syncNow, JobKind::sync, true, [&model] { model.syncNow(); });
    sync->setObjectName("headerSync");
    row->addWidget(sync);
    return new PaneHeader(overviewTitle, buttons);
}

// The box's one-line states: an indicator or icon beside the text.
QWidget* oneLine(QWidget* indicator, const char* text) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(indicator);
    row->addWidget(new ThemeLabel(text, Theme::bodySemibold(), Theme::text), 1);
    return line;
}

QWidget* statusContent(AppModel& model, StatusBoxState::Content content) {
    switch (content) {
    case StatusBoxState::Content::warnings: {
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        // The rows come from the model and not from the state, which is why rebuildStatus compares
        // the warnings as well as the state.
        for (const Warning& warning : model.warnings.get()) rows->addWidget(new WarningRow(model, warning));
        return list;
    }
    case StatusBoxState::Content::reading: return oneLine(new Spinner(18), StatusBoxState::reading);
    case StatusBoxState::Content::upToDate:
        return oneLine(new LineIconView(LineIcon::check, 18, Theme::success), StatusBoxState::upToDate);
    }
    // Reached only by a value outside the enum.
    return nullptr;
}

}  // namespace

OverviewPane::OverviewPane(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      openArchive_(new DesignButton(openArchiveTitle, false, false)),
      configError_(new MessageStrip),
      message_(new MessageStrip),
      grid_(new CardGrid(minimumColumnWidth, gridSpacing)),
      folder_(new ElidedLabel(Theme::caption(), Theme::secondaryText)),
      video_(detailLabel({})),
      showInFolder_(new DesignButton(ArchiveRowState::showInFolder, false, false)) {
    openArchive_->setObjectName("openArchive");
    configError_->setObjectName("configError");
    message_->setObjectName("message");
    folder_->setObjectName("archiveFolder");
    video_->setObjectName("archiveVideo");
    showInFolder_->setObjectName("showInFolder");

    auto* page = new QWidget;
    page->setObjectName("overviewContent");
    stack_ = new QVBoxLayout(page);
    stack_->setContentsMargins(24, 20, 24, 24);
    stack_->setSpacing(16);
    stack_->addWidget(configError_);
    stack_->addWidget(message_);
    auto* gridHost = new QWidget;
    gridHost->setObjectName("cardGrid");
    // Set before the cards are added, so that each gets this host as its parent when it joins the
    // grid.
    gridHost->setLayout(grid_);
    // Sync is item 0 and Plaud item 1, which leaves 2 for the engine card. rebuildEngine takes
    // that card out by its number, so another card added here must change the number there.
    grid_->addWidget(new SyncSection(model));
    grid_->addWidget(new PlaudSection(model));
    stack_->addWidget(gridHost);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(new ThemeLabel(ArchiveRowState::title, Theme::bodySemibold(), Theme::text));
    lines->addWidget(folder_);
    lines->addWidget(video_);
    auto* archive = new QWidget;
    auto* archiveRow = new QHBoxLayout(archive);
    archiveRow->setContentsMargins(0, 0, 0, 0);
    archiveRow->setSpacing(12);
    archiveRow->addWidget(new LineIconView(LineIcon::folder, 18, Theme::secondaryText));
    archiveRow->addLayout(lines, 1);
    archiveRow->addWidget(showInFolder_);
    auto* archiveBox = new BorderedBox(QMargins(16, 12, 16, 12), Theme::background, Theme::border, archive);
    archiveBox->setObjectName("archiveRow");
    stack_->addWidget(archiveBox);
    stack_->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a stop of Tab itself: the controls in it are, and scroll it.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The page takes the viewport's width, and there is no horizontal bar to reach what lies
    // beyond it. A long folder path fits because ElidedLabel has a minimum width of 0 and shortens
    // its text.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the page's own background fill on. With both fills off,
    // the window's background shows between the cards.
    page->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header(model, openArchive_));
    column->addWidget(scroll, 1);

    connect(openArchive_, &QPushButton::clicked, this, [this] { model_.openArchive(); });
    // Both buttons do the same, and `rebuild` enables or disables them together.
    connect(showInFolder_, &QPushButton::clicked, this, [this] { model_.openArchive(); });

    const auto changed = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.config.subscribe(changed));
    observations_.push_back(model_.snapshot.subscribe(changed));
    observations_.push_back(model_.message.subscribe(changed));
    const auto statusChanged = [this](const auto&) { rebuildStatus(); };
    observations_.push_back(model_.warnings.subscribe(statusChanged));
    // The snapshot is observed twice, as it feeds both paths. A new message leaves the status box
    // alone, and a new warning leaves the rest of the page alone.
    observations_.push_back(model_.snapshot.subscribe(statusChanged));
    // The first fill, from the values the model holds now; it also puts in the engine card and, if
    // there is a coordinator, the status box.
    rebuild();
    rebuildStatus();
}

std::vector<OverviewCard*> OverviewPane::cards() const {
    std::vector<OverviewCard*> cards;
    // The cast is unchecked, so the grid must hold nothing but widgets derived from OverviewCard.
    for (int i = 0; i < grid_->count(); ++i) cards.push_back(static_cast<OverviewCard*>(grid_->itemAt(i)->widget()));
    return cards;
}

void OverviewPane::rebuild() {
    // The settings error has no subscription of its own here; it is read again whenever the
    // configuration, snapshot or message changes.
    configError_->setVisible(model_.configError().has_value());
    configError_->setText(QString::fromStdString(model_.configError().value_or("")));
    message_->setVisible(model_.message.get().has_value());
    message_->setText(QString::fromStdString(model_.message.get().value_or("")));
    const ArchiveRowState archive = archiveRowState(model_.config.get(), model_.snapshot.get());
    folder_->setText(QString::fromStdString(archive.folder));
    video_->setVisible(archive.video.has_value());
    video_->setText(QString::fromStdString(archive.video.value_or("")));
    openArchive_->setEnabled(archive.openEnabled);
    showInFolder_->setEnabled(archive.openEnabled);
    rebuildEngine();
}

void OverviewPane::rebuildStatus() {
    const std::optional<StatusBoxState> box =
        statusBoxState(model_.warnings.get(), model_.snapshot.get().has_value(), model_.coordinator() != nullptr);
    // No box ever, as the model has no coordinator for good: the settings error stands in its place.
    if (!box) return;
    const StatusBoxState& state = *box;
    // A new snapshot alone leaves the box as it is, its rows' hover and focus too.
    std::pair shown{state, model_.warnings.get()};
    // Two snapshots in a row without warnings give equal pairs and stop here. If one warning gives
    // way to another and the colours stay, the states are equal but the lists differ, so the rows
    // are built again.
    if (status_ && statusShown_ == shown) return;
    statusShown_ = std::move(shown);
    auto* drawn =
        new BorderedBox(QMargins(14, 12, 14, 12), state.fill, state.stroke, statusContent(model_, state.content));
    drawn->setObjectName("status");
    if (status_) {
        // replaceWidget hands back the old layout item, which the caller must delete. That does
        // not destroy the old widget, so it is discarded on its own.
        delete stack_->replaceWidget(status_, drawn);
        discard(*status_);
    } else {
        // The first box takes the message's index: the settings error is at 0 and the message at
        // 1, so the box goes in at 1 and the message moves to 2.
        stack_->insertWidget(stack_->indexOf(message_), drawn);
    }
    status_ = drawn;
}

void OverviewPane::rebuildEngine() {
    const std::optional<Config>& config = model_.config.get();
    const EngineCard kind = engineCard(config);
    const ModelProvider provider = config ? config->settings.transcription.engine : ModelProvider::elevenlabs;
    // The provider counts only for a hosted card. Going from openai to openrouter keeps the kind
    // but changes the pair, so a card for the new provider is built. No configuration and a
    // configured elevenlabs give the same pair, so that card stays when the settings arrive.
    const std::pair chosen{kind, kind == EngineCard::hosted ? provider : ModelProvider::elevenlabs};
    if (engine_ == chosen) return;
    engine_ = chosen;
    // Null on the first call, when the grid holds two cards. Later the item taken out is the
    // caller's to delete, after its widget has been reached through it.
    if (QLayoutItem* old = grid_->takeAt(2)) {
        discard(*old->widget());
        delete old;
    }
    switch (kind) {
    case EngineCard::elevenlabs: grid_->addWidget(new ElevenLabsSection(model_)); break;
    case EngineCard::hosted: grid_->addWidget(new HostedSpeechSection(model_, provider)); break;
    case EngineCard::local: grid_->addWidget(new LocalEngineSection(model_)); break;
    }
}

void OverviewPane::showEvent(QShowEvent* event) {
    // Nothing waits for the result here; what the refresh publishes reaches the page through the
    // subscriptions.
    model_.spawnTask(model_.refresh());
    QWidget::showEvent(event);
}

}  // namespace ruvel
