/*
 * Builds the panel's controls once and from then on only updates them, except for the warning
 * rows, which are made anew for each list. Changes in the model reach rebuild() through the
 * subscriptions; it reads all the values again, lets panelState decide what shows, and applies the
 * result. The panel's own commands go the other way, from a click or a key through give(), which
 * may hide the window before it calls the model or `quit`.
 */
#include "Panel/MenuView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "Panel/Dot.h"
#include "Panel/JobProgressView.h"
#include "Panel/MenuRow.h"
#include "Panel/PanelState.h"
#include "Panel/RecordingSection.h"
#include "Panel/Spinner.h"
#include "Panel/WarningRow.h"
#include "Shell/AppModel.h"
#include "Theme/DesignButton.h"
#include "Theme/ThemeLabel.h"
#include "Views/FocusPlace.h"
#include "Views/Keyboard.h"
#include "Views/ReadingOrder.h"

namespace ruvel {
namespace {

constexpr int panelWidth = 300;
constexpr int padding = 12;
constexpr int stackSpacing = 8;

// Made empty and without a parent: rebuild() fills in the text, and adding the label to the layout
// gives it its parent.
ThemeLabel* wrapping(const QFont& font, ThemeColor color) {
    auto* label = new ThemeLabel({}, font, color);
    label->setWordWrap(true);
    return label;
}

// No value gives an empty text, which clears a label that rebuild() hides.
QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

}  // namespace

// Members are initialised in the order the header declares them, not the order written here.
// warningRows_ uses warnings_, and syncPlace_ uses sync_, progress_ and cancelLogin_, so those
// must stay declared before the members that use them.
MenuView::MenuView(AppModel& model, std::function<void()> quit, QWidget* parent)
    : QWidget(parent),
      model_(model),
      configError_(wrapping(Theme::body(), Theme::danger)),
      configDivider_(new MenuDivider),
      warnings_(new QWidget),
      warningRows_(new QVBoxLayout(warnings_)),
      warningsDivider_(new MenuDivider),
      dot_(new Dot(Theme::secondaryText)),
      headline_(new ThemeLabel({}, Theme::bodySemibold(), Theme::text)),
      lastSync_(detailLabel({})),
      progress_(new JobProgressView(model, false)),
      detail_(wrapping(Theme::caption(), Theme::secondaryText)),
      message_(wrapping(Theme::caption(), Theme::danger)),
      cancelLogin_(new DesignButton(PanelState::cancel, false, false)),
      sync_(new DesignButton(PanelState::syncNow, false, true)),
      syncSpinner_(new Spinner),
      openArchive_(new MenuRow(PanelState::openArchive, LineIcon::folder)),
      syncPlace_(new FocusPlace(*this, {sync_, &progress_->cancelButton(), cancelLogin_})) {
    setFixedWidth(panelWidth);
    setFont(Theme::body());
    // The view can hold the focus itself, so the keys bound below also work when none of its
    // controls has it.
    setFocusPolicy(Qt::StrongFocus);
    warningRows_->setContentsMargins(0, 0, 0, 0);
    warningRows_->setSpacing(stackSpacing);
    configError_->setObjectName("configError");
    message_->setObjectName("panelMessage");
    headline_->setObjectName("headline");
    lastSync_->setObjectName("lastSync");
    // The counts of a long pass make the headline longer than the row leaves
    // it beside the time: it wraps, and the time keeps its whole width.
    headline_->setWordWrap(true);
    lastSync_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    detail_->setObjectName("detail");
    cancelLogin_->setObjectName("cancelLogin");
    sync_->setObjectName("syncButton");
    // The spinner lies on top of the button; the pointer's events pass through it to the button.
    syncSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This layout belongs to the button itself and centres the spinner on it, where rebuild()
    // blanks the label.
    auto* syncLabel = new QHBoxLayout(sync_);
    syncLabel->setContentsMargins(0, 0, 0, 0);
    syncLabel->addWidget(syncSpinner_, 0, Qt::AlignCenter);

    auto* status = new QHBoxLayout;
    status->setSpacing(stackSpacing);
    status->addWidget(dot_);
    status->addWidget(headline_, 1);
    status->addWidget(lastSync_);

    auto* openMain = new MenuRow(PanelState::openMain, LineIcon::window, QKeySequence(Qt::CTRL | Qt::Key_O));
    auto* quitRow = new MenuRow(PanelState::quit, LineIcon::power, QKeySequence(Qt::CTRL | Qt::Key_Q));
    openMain->setObjectName("openMain");
    openArchive_->setObjectName("openArchive");
    quitRow->setObjectName("quit");

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(stackSpacing);
    column->addWidget(configError_);
    column->addWidget(configDivider_);
    column->addWidget(warnings_);
    column->addWidget(warningsDivider_);
    column->addWidget(new RecordingSection(model, [this] { closePanel(); }));
    column->addLayout(status);
    column->addWidget(progress_);
    column->addWidget(detail_);
    column->addWidget(message_);
    column->addWidget(cancelLogin_, 0, Qt::AlignLeading);
    column->addWidget(sync_);
    column->addWidget(new MenuDivider);
    column->addWidget(openMain);
    column->addWidget(openArchive_);
    column->addWidget(new MenuDivider);
    column->addWidget(quitRow);

    connect(cancelLogin_, &QPushButton::clicked, this,
            [this] { give(PanelCommand::cancelLogin, [this] { model_.cancelJob(JobKind::login); }); });
    connect(sync_, &QPushButton::clicked, this, [this] { give(PanelCommand::syncNow, [this] { model_.syncNow(); }); });
    connect(openMain, &QAbstractButton::clicked, this,
            [this] { give(PanelCommand::openMain, [this] { model_.openMain(std::nullopt); }); });
    connect(openArchive_, &QAbstractButton::clicked, this,
            [this] { give(PanelCommand::openArchive, [this] { model_.openArchive(); }); });
    // `quit` is moved into the handler here, so the constructor's parameter must not be used after
    // this line.
    connect(quitRow, &QAbstractButton::clicked, this,
            [this, quit = std::move(quit)] { give(PanelCommand::quit, quit); });
    // The keys, while the panel has the focus: the rows' and the settings'.
    auto bindKey = [this](const QKeySequence& sequence, const std::function<void()>& pressed) {
        auto* key = new QShortcut(sequence, this);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, pressed);
    };
    // click() takes the same path as the pointer, so the key closes the panel by the same rule,
    // and a disabled row ignores it. It does not pass through mousePressEvent, so a row that has
    // just moved still obeys its key.
    for (MenuRow* row : {openMain, quitRow}) bindKey(row->shortcutKey(), [row] { row->click(); });
    bindKey(QKeySequence("Ctrl+,"),
            [this] { give(PanelCommand::openSettings, [this] { model_.openMain(MainPane::settings); }); });
    new FocusedAction(*this);

    // The generic lambda fits the different value types of the subscriptions and ignores what it
    // is given, since rebuild() reads everything from the model.
    const auto update = [this](const auto&) { rebuild(); };
    observations_.push_back(model_.config.subscribe(update));
    observations_.push_back(model_.snapshot.subscribe(update));
    observations_.push_back(model_.running.subscribe(update));
    observations_.push_back(model_.progress.subscribe(update));
    observations_.push_back(model_.message.subscribe(update));
    // The rows are replaced before rebuild() decides whether their container shows.
    observations_.push_back(model_.warnings.subscribe([this](const auto&) {
        rebuildWarnings();
        rebuild();
    }));
    // The first fill, from the values the model holds now; the same order as in the subscription
    // above.
    rebuildWarnings();
    rebuild();
}

void MenuView::rebuildWarnings() {
    // Later: the new list may come while a row's button is handling its click.
    while (QLayoutItem* item = warningRows_->takeAt(0)) {
        // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
        // separately: the item at once, the row when control is back in the event loop. Each item
        // here holds a widget, as rows enter this layout only through addWidget().
        QWidget* row = item->widget();
        // Hidden and taken from its parent now, so that the old row is gone from the panel even
        // though it still exists for a while.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        delete item;
    }
    for (const Warning& warning : model_.warnings.get()) {
        warningRows_->addWidget(new WarningRow(model_, warning, [this] { closePanel(); }));
    }
}

void MenuView::rebuild() {
    // One reading of the model decides everything; the lines below only carry the state over to
    // the controls. Hidden labels are set too, so none keeps a text that no longer holds.
    const PanelState state = panelState({model_.configError(), model_.config.get().has_value(),
                                         model_.coordinator() != nullptr, model_.snapshot.get(), model_.warnings.get(),
                                         model_.running.get(), model_.progress.get(), model_.message.get()});
    configError_->setVisible(state.configError.has_value());
    configError_->setText(text(state.configError));
    configDivider_->setVisible(state.configError.has_value());
    warnings_->setVisible(state.warningsShown);
    warningsDivider_->setVisible(state.warningsShown);
    dot_->setVisible(state.statusShown);
    dot_->setColor(dotColor(state.dot));
    headline_->setVisible(state.statusShown);
    headline_->setText(QString::fromStdString(unbrokenCounts(state.headline)));
    lastSync_->setVisible(state.statusShown && state.lastSync.has_value());
    lastSync_->setText(text(state.lastSync));
    // The text must be handed over before empty() is asked, because empty() answers for the view's
    // last rebuild. Without any progress the view keeps its old text, but is hidden.
    if (state.progress) progress_->setProgress(*state.progress);
    progress_->setVisible(state.progress && !progress_->empty());
    detail_->setVisible(state.detail.has_value());
    detail_->setText(text(state.detail));
    message_->setVisible(state.message.has_value());
    message_->setText(text(state.message));
    cancelLogin_->setVisible(state.loginCancel);
    // The button itself stays visible with the spinner on it; only its label goes, so the two are
    // not drawn over each other.
    sync_->setText(state.syncSpinner ? QString() : QString(PanelState::syncNow));
    sync_->setEnabled(state.syncEnabled);
    syncSpinner_->setVisible(state.syncSpinner);
    openArchive_->setEnabled(state.archiveEnabled);
}

void MenuView::give(PanelCommand command, const std::function<void()>& action) {
    // For openArchive the window is hidden and then the archive is opened; for syncNow only the
    // action runs.
    if (closesPanel(command)) closePanel();
    action();
}

// window() is the top-level widget around this view, or the view itself when nothing holds it.
void MenuView::closePanel() { window()->hide(); }

QSize MenuView::sizeHint() const {
    const QLayout& column = *layout();
    // The constructor installs the layout, so the pointer is not null here. Wrapped labels make
    // the height depend on the width: the plain size hint would not give the height they need at
    // the panel's fixed width.
    return {panelWidth,
            column.hasHeightForWidth() ? column.totalHeightForWidth(panelWidth) : column.totalSizeHint().height()};
}

void MenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.of(*this));
}

// Qt's chain would follow the order the controls were made in: the warnings'
// buttons, made as the warnings come, after "Quit Ruvel".
bool MenuView::focusNextPrevChild(bool next) {
    // When keep() returns true the focus move ends there. Otherwise the next control in reading
    // order is sought, with the place where the sync button's focus rests passed along.
    return syncPlace_->keep() || focusInReadingOrder(*this, next, syncPlace_->resting());
}

void MenuView::showEvent(QShowEvent* event) {
    // The show does not wait for the refresh; values it changes arrive through the subscriptions
    // made in the constructor.
    model_.spawnTask(model_.refresh());
    QWidget::showEvent(event);
}

}  // namespace ruvel
