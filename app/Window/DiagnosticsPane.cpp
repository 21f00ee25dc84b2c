#include "Window/DiagnosticsPane.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleHints>
#include <QVBoxLayout>

#include "Base/Log.h"
#include "Panel/JobButton.h"
#include "Panel/Spinner.h"
#include "Shell/AppModel.h"
#include "Theme/BorderedBox.h"
#include "Theme/DesignButton.h"
#include "Theme/LineIconView.h"
#include "Theme/PaneHeader.h"
#include "Theme/ThemeLabel.h"
#include "Views/ViewLink.h"
#include "Window/DeveloperSection.h"

namespace ruvel {
namespace {

// One check: its mark beside the first line of its message, and a separator
// along its top edge unless it is the first.
class CheckRow final : public QWidget {
public:
    CheckRow(const DiagnosticCheck& check, bool separator) : separator_(separator) {
        setObjectName("check");
        setProperty("separator", separator);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        auto* mark = new LineIconView(check.ok ? LineIcon::check : LineIcon::cross, 16,
                                      check.ok ? Theme::success : Theme::danger);
        mark->setObjectName(check.ok ? "passed" : "failed");
        auto* icon = new QVBoxLayout;
        icon->setContentsMargins(0, 1, 0, 0);
        icon->addWidget(mark);
        icon->addStretch();
        row->addLayout(icon);
        auto* message = new ThemeLabel(QString::fromStdString(check.message), Theme::body(), Theme::text);
        message->setObjectName("message");
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Never less than a line, whatever height the list is given.
        message->setMinimumHeight(message->fontMetrics().lineSpacing());
        // No alignment in the row: an aligned label loses its height for the row's width.
        row->addWidget(message, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (separator_) QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::rowSeparator.of(*this));
    }

private:
    bool separator_;
};

}  // namespace

DiagnosticsPane::DiagnosticsPane(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      clicks_(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeBody(), 1);

    // Every visit starts a run; the model ignores one while another runs. It
    // is not stopped when the pane goes: a run cut short would stay marked running.
    auto* link = new ViewLink(*this);
    link->shown = [this] { model_.spawnTask(model_.runDiagnostics()); };
    observations_.push_back(model_.diagnostics.subscribe([this](const auto&) { showChecks(); }));
    observations_.push_back(model_.diagnosticsRunning.subscribe([this](const auto&) { showState(); }));
    showChecks();
}

QWidget* DiagnosticsPane::makeHeader() {
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    copy_ = new DesignButton("Copy log command", false, false);
    copy_->setObjectName("copy");
    connect(copy_, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromUtf8(Log::showCommand.data(), qsizetype(Log::showCommand.size())));
        copied_ = true;
        showState();
    });
    spinner_ = new Spinner(28);
    spinner_->setObjectName("running");
    runAgain_ = new DesignButton("Run again", true, false);
    runAgain_->setObjectName("runAgain");
    connect(runAgain_, &QPushButton::clicked, this, [this] { model_.spawnTask(model_.runDiagnostics()); });
    row->addWidget(copy_);
    row->addWidget(spinner_);
    row->addWidget(runAgain_);
    return new PaneHeader("Diagnostics", trailing);
}

QWidget* DiagnosticsPane::makeBody() {
    auto* content = new QWidget;
    auto* groups = new QVBoxLayout(content);
    groups->setContentsMargins(24, 20, 24, 24);
    groups->setSpacing(16);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(8);
    heading_ = new ThemeLabel("Checks", Theme::bodySemibold(), Theme::text);
    heading_->setObjectName("checksHeading");
    heading_->installEventFilter(this);
    checks->addWidget(heading_, 0, Qt::AlignLeft);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    placeholder_ = new QWidget;
    auto* padded = new QVBoxLayout(placeholder_);
    padded->setContentsMargins(14, 10, 14, 10);
    placeholderText_ = new ThemeLabel("", Theme::body(), Theme::secondaryText);
    placeholderText_->setObjectName("placeholder");
    padded->addWidget(placeholderText_);
    rows_->addWidget(placeholder_);
    checks->addWidget(new BorderedBox(QMargins(), Theme::groupBackground, Theme::border, list));
    groups->addLayout(checks);

    auto* card = new QWidget;
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(12);
    cardRow->addWidget(new LineIconView(LineIcon::diagnostics, 18, Theme::secondaryText));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new ThemeLabel("Full check", Theme::bodySemibold(), Theme::text));
    texts->addWidget(detailLabel("Verifies every downloaded audio file"));
    cardRow->addLayout(texts, 1);
    auto* fullCheck = new JobButton(model_, "Full check", JobKind::fullCheck, false, [this] { model_.fullCheck(); });
    fullCheck->setObjectName("fullCheck");
    cardRow->addWidget(fullCheck);
    // The pane's background stands for a clear fill.
    groups->addWidget(new BorderedBox(QMargins(16, 12, 16, 12), Theme::background, Theme::border, card));

    developer_ = new BorderedBox(QMargins(16, 16, 16, 16), Theme::background, Theme::border,
                                 new DeveloperSection(model_.services(), model_.executor()));
    developer_->setObjectName("developer");
    groups->addWidget(developer_);
    groups->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // Not a stop of Tab itself: the controls in it are, and scroll it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidget(content);
    return scroll_;
}

void DiagnosticsPane::showChecks() {
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const std::vector<DiagnosticCheck>& checks = model_.diagnostics.get();
    for (std::size_t at = 0; at < checks.size(); ++at) {
        auto* row = new CheckRow(checks[at], at > 0);
        rows_->insertWidget(int(at), row);
        // Shown now, not at the layout's later show: the scroll area measures
        // the list once, and rows hidden then were squeezed to no text.
        row->show();
    }
    showState();
    // The scroll area sizes the list now, not a layout pass after the list
    // places its rows: until then the rows showed squeezed into the old height.
    QEvent measure(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &measure);
}

void DiagnosticsPane::showState() {
    state_ = diagnosticsView(model_.coordinator() != nullptr, copied_, model_.diagnosticsRunning.get(),
                             !model_.diagnostics.get().empty(), showDeveloper_,
                             model_.services().developerModeByEnvironment());
    copy_->setText(QString::fromStdString(state_.copyTitle));
    spinner_->setVisible(state_.spinner);
    runAgain_->setVisible(!state_.spinner);
    runAgain_->setEnabled(!state_.runAgainDisabled);
    runAgain_->setToolTip(QString::fromStdString(state_.runAgainDisabled.value_or("")));
    placeholder_->setVisible(state_.placeholder.has_value());
    placeholderText_->setText(QString::fromStdString(state_.placeholder.value_or("")));
    developer_->setVisible(state_.developer);
}

bool DiagnosticsPane::eventFilter(QObject* watched, QEvent* event) {
    // The second press of a quick pair comes as a double click.
    if (watched == heading_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        clicks_.press(std::chrono::milliseconds(static_cast<QMouseEvent*>(event)->timestamp()))) {
        showDeveloper_ = !showDeveloper_;
        showState();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ruvel
