#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <memory>

#include "Settings/SettingsPane.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Window/MainWindow.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

class MainWindowTest : public test::ModelOverArchive {
protected:
    void SetUp() override { make(); }

    static SidebarRow& row(MainWindow& window, MainPane pane) { return *window.sidebar().rows().at(std::size_t(pane)); }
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
    window.resize(600, 400);
    EXPECT_EQ(window.size(), QSize(720, 480));
    for (int width : {720, 1040, 1920}) {
        window.resize(width, 640);
        window.layout()->activate();
        EXPECT_EQ(window.width(), width);
        EXPECT_EQ(window.sidebar().width(), Sidebar::fixedWidth) << width;
        EXPECT_EQ(window.pane()->mapTo(&window, QPoint()).x(), Sidebar::fixedWidth + 1) << width;
        EXPECT_EQ(window.pane()->width(), width - Sidebar::fixedWidth - 1) << width;
    }
}

TEST_F(MainWindowTest, ClickingTheShownPaneNotifiesNobody) {
    MainWindow window(*model);
    window.resize(1040, 640);
    window.show();
    int notified = 0;
    Observation counting = model->pane.subscribe([&](MainPane) { ++notified; });
    QTest::mouseClick(&row(window, MainPane::overview), Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(notified, 0);
    // Empty space at the row's end is part of the row.
    QTest::mouseClick(&row(window, MainPane::diagnostics), Qt::LeftButton, {}, QPoint(170, 15));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(model->pane.get(), MainPane::diagnostics);
}

TEST_F(MainWindowTest, AnyWriterOfThePaneMovesTheHighlightAndThePane) {
    MainWindow window(*model);
    EXPECT_EQ(highlighted(window), std::vector{MainPane::overview});
    model->pane.set(MainPane::settings);
    EXPECT_EQ(highlighted(window), std::vector{MainPane::settings});
    EXPECT_NE(dynamic_cast<SettingsPane*>(window.pane()), nullptr);
    EXPECT_EQ(window.pane()->objectName(), "settings");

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
    QPointer<QWidget> first = window.pane();
    model->pane.set(MainPane::recordings);
    model->pane.set(MainPane::overview);
    ASSERT_TRUE(test::runUntil([&] { return first.isNull(); }));
    ASSERT_NE(window.pane(), nullptr);
    EXPECT_EQ(window.pane()->objectName(), "overview");
    EXPECT_EQ(window.pane()->parentWidget()->parentWidget(), &window);
}

TEST_F(MainWindowTest, ASelectedRowUnderThePointerKeepsTheAccentFill) {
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
    const QColor tint = fillOf(false, true);
    EXPECT_NE(tint, Theme::sidebar.in(ColorScheme::light));
    EXPECT_NE(tint, Theme::accent.in(ColorScheme::light));
}

TEST(SidebarRowLook, SelectionWinsOverTheHover) {
    EXPECT_EQ(sidebarRowLook(true, true), sidebarRowLook(true, false));
    EXPECT_EQ(sidebarRowLook(true, true).fill, Theme::accent);
    EXPECT_EQ(sidebarRowLook(true, true).titleColor, Theme::onAccent);
    EXPECT_EQ(sidebarRowLook(false, true).fillOpacity, 0.06);
    EXPECT_EQ(sidebarRowLook(false, false).fillOpacity, 0);
    EXPECT_EQ(sidebarRowLook(false, false).iconColor, Theme::secondaryText);
}

TEST_F(MainWindowTest, ClosingTellsTheModelOnce) {
    auto* window = new MainWindow(*model);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QPointer<MainWindow> alive = window;
    const std::size_t before = seams.log->count("clear");
    window->close();
    ASSERT_TRUE(test::runUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(seams.log->count("clear"), before + 1);
}

}  // namespace
}  // namespace ruvel
