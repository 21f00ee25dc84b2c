/*
 * Lays out the sidebar and the detail area and paints the rule and background behind them. The
 * constructor shows the model's present pane and then subscribes, so later changes arrive through
 * showPane, which discards the old pane before it builds the new one.
 */
#include "Window/MainWindow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Settings/SettingsPane.h"
#include "Shell/AppModel.h"
#include "Theme/Theme.h"
#include "Views/ReadingOrder.h"
#include "Window/DiagnosticsPane.h"
#include "Window/Discard.h"
#include "Window/OverviewPane.h"
#include "Window/RecordingsPane.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

constexpr int ruleWidth = 1;

QWidget* makePane(AppModel& model, MainPane pane) {
    switch (pane) {
    case MainPane::overview: return new OverviewPane(model);
    case MainPane::recordings: return new RecordingsPane(model);
    case MainPane::settings: return new SettingsPane(model);
    case MainPane::diagnostics: break;
    }
    // Diagnostics gets here by way of `break`, so every path returns a pane and none returns null.
    return new DiagnosticsPane(model);
}

}  // namespace

MainWindow::MainWindow(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), sidebar_(new Sidebar(model)), detail_(new QWidget) {
    setObjectName("mainWindow");
    setFont(Theme::body());
    setMinimumSize(minimumSize);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar_);
    row->addSpacing(ruleWidth);
    row->addWidget(detail_, 1);
    auto* detail = new QVBoxLayout(detail_);
    detail->setContentsMargins(0, 0, 0, 0);
    showPane(model_.pane.get());
    paneObservation_ = model_.pane.subscribe([this](MainPane pane) { showPane(pane); });
}

MainWindow::~MainWindow() {
    // Let go first, so that a pane change made during mainWindowClosed builds no pane in a window
    // being destroyed.
    paneObservation_ = {};
    model_.mainWindowClosed();
}

void MainWindow::showPane(MainPane pane) {
    // Null on the first call, and also if the pane was destroyed elsewhere, as a QPointer clears
    // itself.
    if (pane_) discard(*pane_);
    pane_ = makePane(model_, pane);
    pane_->setObjectName(QString::fromUtf8(mainPaneTable.toRaw(pane)));
    detail_->layout()->addWidget(pane_);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // QRect::right() is the last column inside, so a sidebar 199 px wide ends at 198 and the rule
    // fills column 199, which addSpacing left free.
    painter.fillRect(QRect(sidebar_->geometry().right() + 1, 0, ruleWidth, height()), Theme::border.of(*this));
    painter.fillRect(detail_->geometry(), Theme::background.of(*this));
}

bool MainWindow::focusNextPrevChild(bool next) { return focusInReadingOrder(*this, next); }

}  // namespace ruvel
