/*
 * Checks the main window over a model the fixture makes: its least size, the sidebar and its
 * highlight, the pane beside it, scrolling, and closing. Most tests build a window on `*model`,
 * change `model->pane` by a write or a click on a row, and read back geometry, pixels or the rows'
 * state. The observable pane is what ties the sidebar and the detail together. Diagnostics are
 * held in `seams.coordinator` and released once the pane shows, with `executor` run until the
 * model has the result.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "Settings/SettingsPane.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Support/Wheel.h"
#include "Window/MainWindow.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

// Each window takes `*model`, so `make()` has to run in SetUp before a test body can build one.
class MainWindowTest : public test::ModelOverArchive {
protected:
    void SetUp() override { make(); }

    // Indexes by the enum's number, so it holds only while the sidebar lists its rows in the order
    // of MainPane's values; `at` throws if a pane has no row.
    static SidebarRow& row(MainWindow& window, MainPane pane) { return *window.sidebar().rows().at(std::size_t(pane)); }
    // Collects every selected row instead of stopping at the first, so comparing with a list of
    // one pane also fails when two rows are lit at once.
    static std::vector<MainPane> highlighted(MainWindow& window) {
        std::vector<MainPane> selected;
        for (SidebarRow* row : window.sidebar().rows()) {
            if (row->selected()) selected.push_back(row->pane());
        }
        return selected;
    }
};

TEST_F(MainWindowTest, NeverSmallerThanItsMinimumAndTheSidebarKeepsItsWidth) {
    MainWindow window(*model);
    window.show();
    // Below the minimum in both directions, so both are raised: 600 to 720 and 400 to 480.
    window.resize(600, 400);
    EXPECT_EQ(window.size(), QSize(720, 480));
    for (int width : {720, 1040, 1920}) {
        window.resize(width, 640);
        // Applies a pending layout now, so the positions read next belong to this width and not to
        // the one before.
        window.layout()->activate();
        EXPECT_EQ(window.width(), width);
        EXPECT_EQ(window.sidebar().width(), Sidebar::fixedWidth) << width;
        // The pane starts one pixel past the sidebar, and that pixel is the rule. The same pixel
        // is taken off the pane's width, so the three parts add up to the window's width.
        EXPECT_EQ(window.pane()->mapTo(&window, QPoint()).x(), Sidebar::fixedWidth + 1) << width;
        EXPECT_EQ(window.pane()->width(), width - Sidebar::fixedWidth - 1) << width;
    }
}

TEST_F(MainWindowTest, TheRuleStandsBetweenTheSidebarAndTheDetail) {
    // A pane that is its header alone.
    model->pane.set(MainPane::settings);
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        MainWindow window(*model);
        window.setPalette(Theme::palette(scheme));
        window.resize(720, 480);
        window.show();
        // Magenta is none of the expected colours, so a spot that nothing paints fails the
        // comparison instead of passing by chance.
        const QImage image = test::render(window, Qt::magenta);
        // Below the sidebar's last row and the pane's header.
        EXPECT_EQ(image.pixelColor(100, 400), Theme::sidebar.in(scheme));
        EXPECT_EQ(image.pixelColor(199, 400), Theme::border.in(scheme));
        EXPECT_EQ(image.pixelColor(200, 400), Theme::background.in(scheme));
        EXPECT_EQ(image.pixelColor(700, 470), Theme::background.in(scheme));
    }
}

TEST_F(MainWindowTest, ClickingTheShownPaneNotifiesNobody) {
    MainWindow window(*model);
    window.resize(1040, 640);
    window.show();
    int notified = 0;
    // The zero expected below also needs the subscription itself to stay silent: it must not
    // report the present value.
    Observation counting = model->pane.subscribe([&](MainPane) { ++notified; });
    QTest::mouseClick(&row(window, MainPane::overview), Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(notified, 0);
    // Empty space at the row's end is part of the row.
    QTest::mouseClick(&row(window, MainPane::diagnostics), Qt::LeftButton, {}, QPoint(170, 15));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->pane.get(), MainPane::diagnostics);
}

TEST_F(MainWindowTest, AnyWriterOfThePaneMovesTheHighlightAndThePane) {
    // Nothing has chosen a pane yet, so the highlight starts on Overview.
    MainWindow window(*model);
    EXPECT_EQ(highlighted(window), std::vector{MainPane::overview});
    model->pane.set(MainPane::settings);
    EXPECT_EQ(highlighted(window), std::vector{MainPane::settings});
    // No event loop turns between the write and this check, so the new pane must be in place by
    // the time `set` returns.
    EXPECT_NE(dynamic_cast<SettingsPane*>(window.pane()), nullptr);
    EXPECT_EQ(window.pane()->objectName(), "settings");

    // The selection has to reach assistive tools too, and not only the painted fill.
    QAccessibleInterface* settings = QAccessible::queryAccessibleInterface(&row(window, MainPane::settings));
    QAccessibleInterface* overview = QAccessible::queryAccessibleInterface(&row(window, MainPane::overview));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(settings->state().selected);
    EXPECT_FALSE(overview->state().selected);
    EXPECT_EQ(settings->text(QAccessible::Name), "Settings");
}

TEST_F(MainWindowTest, APaneComesBackNewAndTheOldOneIsGone) {
    MainWindow window(*model);
    // A QPointer turns null when its widget is deleted, so it can tell a pane that is gone from
    // one that is merely hidden.
    QPointer<QWidget> first = window.pane();
    model->pane.set(MainPane::recordings);
    model->pane.set(MainPane::overview);
    ASSERT_TRUE(test::runUntil([&] { return first.isNull(); }));
    ASSERT_NE(window.pane(), nullptr);
    EXPECT_EQ(window.pane()->objectName(), "overview");
    // The pane is a grandchild of the window, with one container widget between them.
    EXPECT_EQ(window.pane()->parentWidget()->parentWidget(), &window);
}

// The first visit to Diagnostics in the window: the checks come after the
// pane shows, more than its height holds. The first layout pass that places
// the rows, the one painted next, gives each the height of its message, and
// the list scrolls.
TEST_F(MainWindowTest, DiagnosticsFirstVisitedPlacesEachCheckWholeAtOnce) {
    // Held back so that the checks cannot arrive before the pane is on screen.
    seams.coordinator->hold("diagnostics");
    MainWindow window(*model);
    window.resize(1040, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(&row(window, MainPane::diagnostics), Qt::LeftButton, {}, QPoint(100, 15));
    // The pane shows at the next turn of the event loop, and its visit starts the run.
    ASSERT_TRUE(test::runUntil([&] { return window.pane()->isVisible(); }));
    // The run must be waiting in the coordinator before it can be released.
    ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
    std::vector<DiagnosticCheck> many;
    for (int at = 0; at < 20; ++at) {
        many.push_back({DiagnosticCheck::Kind::settings, at % 2 == 0, "Check " + std::to_string(at), std::nullopt});
    }
    ASSERT_TRUE(seams.coordinator->release("diagnostics", many));
    ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
    const auto* scroll = window.pane()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The list's own layout pass alone, as it is painted before any later one.
    QCoreApplication::sendPostedEvents(scroll->widget(), QEvent::LayoutRequest);
    const auto rows = window.pane()->findChildren<QWidget*>("check");
    ASSERT_EQ(rows.size(), qsizetype(many.size()));
    for (QWidget* check : rows) {
        EXPECT_GE(check->height(), check->minimumSizeHint().height())
            << check->findChild<QLabel*>("message")->text().toStdString();
    }
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// At the window's least size, a wheel turn over a picker, number field or
// slider without the focus scrolls its page and changes no setting; with the
// focus, the picker takes it.
TEST_F(MainWindowTest, TheWheelScrollsEachPagePastItsControls) {
    using P = ModelProvider;
    // Forty turns between two speakers make the recording's page taller than the smallest window,
    // so there is something to scroll.
    std::vector<test::Said> said;
    for (int turn = 0; turn < 40; ++turn) {
        said.push_back({"speaker_" + std::to_string(turn % 2), "Hello there", 3.0 * turn});
    }
    add("2025-03-10 long", "long", test::rawTranscript(said));
    use([](Settings& settings) {
        settings.transcription.enabled = true;
        settings.processing.cleanupModel = ModelChoice{P::openai, "gpt-4o"};
    });
    // Two models in each list give a menu somewhere to go: with one entry, a wheel turn taken by
    // mistake would change nothing and go unnoticed.
    const std::vector<ModelInfo> scribes{{"scribe_v3", "Scribe v3", {}, {}},
                                         {"scribe_v2_medical", "Scribe v2 Medical", {}, {}}};
    const std::vector<ModelInfo> texts{{"gpt-4o", "GPT-4o", {}, {}}, {"gpt-4o-mini", "GPT-4o mini", {}, {}}};
    model->modelLists.set({{{P::elevenlabs, ModelCapability::speech}, {ModelListState::Loaded{scribes}}},
                           {{P::openai, ModelCapability::text}, {ModelListState::Loaded{texts}}}});
    std::vector<DiagnosticCheck> manyChecks;
    for (int at = 0; at < 20; ++at) {
        manyChecks.push_back({DiagnosticCheck::Kind::settings, true, "Check " + std::to_string(at), std::nullopt});
    }
    seams.coordinator->hold("diagnostics");
    MainWindow window(*model);
    window.resize(MainWindow::minimumSize);
    window.show();
    // Shows the pane and waits until the window is active, since a widget gets the keyboard focus
    // only in an active window, and the last part of the test depends on that.
    const auto visit = [&](MainPane pane) {
        model->pane.set(pane);
        ASSERT_TRUE(test::runUntil([&] { return window.pane()->isVisible(); }));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    };

    struct Page {
        MainPane pane;
        // A lower bound on the controls the wheel was tried over. Without it, a page whose
        // controls were not found would pass with nothing tested.
        int fewestControls;
    };
    // Settings: the number fields, the language, provider and model menus.
    for (const Page& page : std::vector<Page>{
             {MainPane::overview, 0}, {MainPane::settings, 9}, {MainPane::diagnostics, 0}, {MainPane::recordings, 0}}) {
        SCOPED_TRACE(std::string(title(page.pane)));
        visit(page.pane);
        // The recordings page needs an open transcript and the diagnostics page its results before
        // either is long enough to scroll.
        if (page.pane == MainPane::recordings) open("long");
        if (page.pane == MainPane::diagnostics) {
            ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
            ASSERT_TRUE(seams.coordinator->release("diagnostics", manyChecks));
            ASSERT_TRUE(executor.runUntil([&] { return !model->diagnosticsRunning.get(); }));
        }
        // Settles the layouts on each call, then keeps the visible areas whose scroll range is
        // above zero. It is polled until one appears and called again for the areas to test.
        const auto scrolling = [&] {
            test::settleLayouts(window);
            std::vector<QScrollArea*> areas;
            for (QScrollArea* area : window.pane()->findChildren<QScrollArea*>()) {
                if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) areas.push_back(area);
            }
            return areas;
        };
        ASSERT_TRUE(test::runUntil([&] { return !scrolling().empty(); })) << "no page scrolls at this size";
        // A copy of the whole draft, so a change to any setting shows, not just to the control
        // under the pointer.
        const SettingsDraft before = model->settingsDraft.get();
        int controls = 0;
        for (QScrollArea* area : scrolling()) controls += test::expectWheelScrollsPastControls(*area);
        EXPECT_GE(controls, page.fewestControls);
        EXPECT_EQ(model->settingsDraft.get(), before) << "a setting changed";
    }

    visit(MainPane::settings);
    test::settleLayouts(window);
    // The cast relies on the visit just above having put the settings pane in place.
    auto& pane = *static_cast<SettingsPane*>(window.pane());
    QComboBox& menu = pane.speech().picker().menu();
    // Brings the menu into view before the position is noted, so only the wheel could move the
    // page afterwards.
    pane.scroll().ensureWidgetVisible(&menu);
    const int scrolled = pane.scroll().verticalScrollBar()->value();
    menu.setFocus(Qt::TabFocusReason);
    // One turn down moves the focused menu to the second speech model listed above, and the page
    // must stay put because the menu has used up the turn.
    test::turnWheel(menu, menu.rect().center(), -1);
    EXPECT_EQ(model->settingsDraft.get().speech.model, "scribe_v2_medical");
    EXPECT_EQ(pane.scroll().verticalScrollBar()->value(), scrolled);
}

TEST_F(MainWindowTest, ASelectedRowUnderThePointerKeepsTheAccentFill) {
    // Draws a lone row on the sidebar's colour, so a row that paints no fill reads as exactly that
    // colour. The hover comes from an enter event sent by hand, so the real pointer's place
    // doesn't matter.
    const auto fillOf = [](bool selected, bool hovered) {
        SidebarRow row(MainPane::recordings);
        row.resize(179, 30);
        row.setSelected(selected);
        if (hovered) {
            QEnterEvent enter(QPointF(150, 15), QPointF(150, 15), QPointF(150, 15));
            QApplication::sendEvent(&row, &enter);
        }
        // Empty space near the row's right end.
        return test::render(row, Theme::sidebar.in(ColorScheme::light)).pixelColor(170, 15);
    };
    EXPECT_EQ(fillOf(true, true), Theme::accent.in(ColorScheme::light));
    EXPECT_EQ(fillOf(true, false), Theme::accent.in(ColorScheme::light));
    EXPECT_EQ(fillOf(false, false), Theme::sidebar.in(ColorScheme::light));
    // The exact tint is left open here: it only has to differ from both the bare sidebar and the
    // accent.
    const QColor tint = fillOf(false, true);
    EXPECT_NE(tint, Theme::sidebar.in(ColorScheme::light));
    EXPECT_NE(tint, Theme::accent.in(ColorScheme::light));
}

TEST(MainPane, OnlyTheLowerCaseRawValuesNameAPane) {
    for (MainPane pane : mainPaneTable.allCases()) {
        EXPECT_EQ(mainPaneTable.fromRaw(mainPaneTable.toRaw(pane)), pane);
        // A title is text for the reader, and fromRaw must answer nullopt for it, so the two
        // spellings cannot be mixed up.
        EXPECT_EQ(mainPaneTable.fromRaw(title(pane)), std::nullopt) << title(pane);
    }
}

TEST(SidebarRowLook, SelectionWinsOverTheHover) {
    // Compares the whole look, so the hover may not alter any part of a selected row. Without
    // selection it counts: the fill's opacity is 0.06 under the pointer and 0 away from it.
    EXPECT_EQ(sidebarRowLook(true, true), sidebarRowLook(true, false));
    EXPECT_EQ(sidebarRowLook(true, true).fill, Theme::accent);
    EXPECT_EQ(sidebarRowLook(true, true).titleColor, Theme::onAccent);
    EXPECT_EQ(sidebarRowLook(false, true).fillOpacity, 0.06);
    EXPECT_EQ(sidebarRowLook(false, false).fillOpacity, 0);
    EXPECT_EQ(sidebarRowLook(false, false).iconColor, Theme::secondaryText);
}

TEST_F(MainWindowTest, ClosingTellsTheModelOnce) {
    // On the heap because WA_DeleteOnClose makes Qt delete the window, which must not happen to
    // one on the stack.
    auto* window = new MainWindow(*model);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<MainWindow> alive = window;
    // Taken after the window shows, so earlier "clear" entries don't count.
    const std::size_t before = seams.log->count("clear");
    window->close();
    ASSERT_TRUE(test::runUntil([&] { return alive.isNull(); }));
    // Read once the window is destroyed, so a second notice sent during its destruction would be
    // caught as well.
    EXPECT_EQ(seams.log->count("clear"), before + 1);
}

}  // namespace
}  // namespace ruvel
