// The keyboard's way through the main window: Tab reaches every control once
// in reading order, and each control it reaches shows that it has the focus,
// in the light and the dark scheme. Also a sheet of the controls without and
// with the focus, for a person to look at, written to this folder of the
// build tree.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Detail/PlainButton.h"
#include "Detail/RecordingDetailView.h"
#include "Detail/SpeakerChip.h"
#include "Detail/TurnRow.h"
#include "Settings/Switch.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Theme/DesignButton.h"
#include "Theme/IconButton.h"
#include "Window/MainWindow.h"
#include "Window/RecordingsPane.h"
#include "Window/RecordingsTableModel.h"
#include "Window/Sidebar.h"

namespace ruvel {
namespace {

// The kinds of control a person meets, each of which must show the focus.
struct Kind {
    const char* name;
    std::function<bool(QWidget*)> is;
};

template <class T>
Kind kind(const char* name) {
    return {name, [](QWidget* widget) { return dynamic_cast<T*>(widget) != nullptr; }};
}

const std::vector<Kind> kinds{
    kind<DesignButton>("design button"),
    kind<SidebarRow>("sidebar row"),
    kind<Switch>("switch"),
    kind<IconButton>("icon button"),
    kind<SpeakerChip>("speaker chip"),
    kind<TurnRow>("transcript row"),
    kind<PlainButton>("text button"),
    kind<QTableView>("recordings table"),
    kind<QLineEdit>("text field"),
    kind<QComboBox>("menu"),
    kind<QPlainTextEdit>("text editor"),
};

std::string kindOf(QWidget* widget) {
    for (const Kind& each : kinds) {
        if (each.is(widget)) return each.name;
    }
    return widget->objectName().isEmpty() ? typeid(*widget).name() : widget->objectName().toStdString();
}

// What Qt lets Tab reach in `window`, found without the window's own order:
// shown, enabled, taking the focus by Tab and handing it to no stand-in.
std::set<QWidget*> focusable(QWidget& window) {
    std::set<QWidget*> found;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && !widget->isWindow() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()) {
            found.insert(widget);
        }
    }
    return found;
}

// The widget's place in the window with every scroll area at its top.
QRect place(QWidget& window, QWidget& widget) {
    for (QScrollArea* area : window.findChildren<QScrollArea*>()) area->verticalScrollBar()->setValue(0);
    return {widget.mapTo(&window, QPoint()), widget.size()};
}

// Where `control` shows the focus, in `window`: an item view on its current
// row, a slider on its handle, any other control along its edge.
QRect focusArea(QWidget& window, QWidget& control) {
    if (auto* view = qobject_cast<QAbstractItemView*>(&control); view && view->currentIndex().isValid()) {
        const QRect cell = view->visualRect(view->currentIndex());
        return {view->viewport()->mapTo(&window, QPoint(0, cell.top())),
                QSize(view->viewport()->width(), cell.height())};
    }
    if (auto* slider = qobject_cast<QSlider*>(&control)) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        const QRect handle =
            slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        return handle.translated(slider->mapTo(&window, QPoint()));
    }
    return {control.mapTo(&window, QPoint()), control.size()};
}

// The pixels within 4 px of the edge of `area`, inside or outside it, that
// differ by more than a quarter of the full range in a channel; the images
// hold `area` and 4 px around it.
int changedAlongTheEdge(const QImage& before, const QImage& after, QRect area) {
    int changed = 0;
    const QRect outer = area.adjusted(-4, -4, 4, 4);
    const QRect inner = area.adjusted(4, 4, -4, -4);
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const bool edge = outer.contains(x, y) && !inner.contains(x, y);
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            const int difference =
                std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            if (edge && difference > 64) ++changed;
        }
    }
    return changed;
}

// A control drawn without and with the focus.
struct Look {
    std::string kind;
    QImage plain;
    QImage focused;
};

class KeyboardFocus : public test::ModelOverArchive {
protected:
    void SetUp() override {
        make();
        add("2025-03-14_0930", "a1");
        add("2025-03-15_1000", "a2");
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The window in `scheme`, shown and active, once what it reads is in.
    // The scheme is the application's, as the appearance sets it.
    std::unique_ptr<MainWindow> window(ColorScheme scheme) {
        QApplication::setPalette(Theme::palette(scheme));
        auto made = std::make_unique<MainWindow>(*model);
        made->resize(1040, 640);
        made->show();
        made->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(made.get()));
        settle();
        // The recordings table rings its current row: its rows must be in, however long the list's read takes.
        EXPECT_TRUE(executor.runUntil([&] {
            return model->pane.get() != MainPane::recordings ||
                   (model->recordingsLoadedAt.get() && !model->recordingsLoading.get());
        }));
        QApplication::processEvents();
        return made;
    }

    // The scenes a person tabs through: the Overview with warnings, the
    // Settings, the recordings list and a recording's page.
    std::vector<std::pair<std::string, std::function<void()>>> scenes() {
        return {
            {"overview",
             [this] {
                 model->pane.set(MainPane::overview);
                 model->warnings.set({
                     {WarningKind::sessionExpired, "The Plaud session has expired.", WarningAction::logIn, true,
                      std::nullopt},
                     {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry,
                      true, std::nullopt},
                 });
             }},
            {"settings", [this] { model->pane.set(MainPane::settings); }},
            {"recordings", [this] { model->pane.set(MainPane::recordings); }},
            {"recording page",
             [this] {
                 model->pane.set(MainPane::recordings);
                 open("a1");
             }},
        };
    }

    const QPalette saved = QApplication::palette();

    // Tab from the window's start, round once: the widgets it stops at.
    static std::vector<QWidget*> tabRound(QWidget& window, const std::function<void(QWidget&)>& atEach = {}) {
        std::vector<QWidget*> visited;
        QTest::keyClick(&window, Qt::Key_Tab);
        for (int press = 0; press < 300; ++press) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused || (!visited.empty() && focused == visited.front())) break;
            visited.push_back(focused);
            if (atEach) atEach(*focused);
            QTest::keyClick(focused, Qt::Key_Tab);
            QApplication::processEvents();
        }
        return visited;
    }
};

TEST_F(KeyboardFocus, TabReachesEveryControlOnceInReadingOrder) {
    for (MainPane pane : {MainPane::overview, MainPane::settings}) {
        SCOPED_TRACE(int(pane));
        scenes().front().second();
        model->pane.set(pane);
        auto shown = window(ColorScheme::light);
        std::vector<QWidget*> visited = tabRound(*shown);
        const std::vector<SidebarRow*>& rows = shown->sidebar().rows();
        // From the first control: the round starts wherever the focus was.
        const auto first = std::find(visited.begin(), visited.end(), rows.front());
        ASSERT_NE(first, visited.end());
        std::rotate(visited.begin(), first, visited.end());
        EXPECT_EQ(std::set<QWidget*>(visited.begin(), visited.end()), focusable(*shown));
        EXPECT_EQ(std::set<QWidget*>(visited.begin(), visited.end()).size(), visited.size()) << "each once";
        ASSERT_GT(visited.size(), rows.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), visited.begin())) << "the sidebar first";
        // The pane's controls: each on a later line than the one before, or
        // on the same line further right.
        for (std::size_t at = rows.size() + 1; at < visited.size(); ++at) {
            const QRect before = place(*shown, *visited[at - 1]);
            const QRect now = place(*shown, *visited[at]);
            const bool sameLine = now.top() <= before.bottom() && before.top() <= now.bottom();
            EXPECT_TRUE(now.top() > before.bottom() || (sameLine && now.left() > before.left()))
                << kindOf(visited[at - 1]) << " at " << before.x() << "," << before.y() << " then "
                << kindOf(visited[at]) << " at " << now.x() << "," << now.y();
        }
        EXPECT_GE(
            std::count_if(visited.begin(), visited.end(), [](QWidget* w) { return kindOf(w) == "design button"; }), 3);
    }
}

TEST_F(KeyboardFocus, EveryControlTabReachesShowsItHasTheFocus) {
    std::map<std::string, std::map<ColorScheme, Look>> looks;
    std::vector<std::string> order;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const auto& [name, scene] : scenes()) {
            SCOPED_TRACE(name + (scheme == ColorScheme::dark ? ", dark" : ", light"));
            scene();
            auto shown = window(scheme);
            // A selected row is the hardest to ring: the selection is accent too.
            for (QTableView* table : shown->findChildren<QTableView*>()) table->selectRow(0);
            tabRound(*shown, [&](QWidget& control) {
                const QRect area = focusArea(*shown, control);
                const QRect around = area.adjusted(-4, -4, 4, 4).intersected(shown->rect());
                const QImage focused = shown->grab(around).toImage();
                control.clearFocus();
                const QImage plain = shown->grab(around).toImage();
                control.setFocus(Qt::OtherFocusReason);
                EXPECT_GE(changedAlongTheEdge(plain, focused, area.translated(-around.topLeft())),
                          area.width() + area.height())
                    << kindOf(&control) << " " << area.width() << "x" << area.height();
                // Controls on an accent fill apart: the ring's accent does not show there.
                const QColor fill = plain.pixelColor(area.left() - around.left() + 6, plain.height() / 2);
                const QColor accent = Theme::accent.in(scheme);
                const bool onAccent = std::abs(fill.red() - accent.red()) + std::abs(fill.green() - accent.green()) +
                                          std::abs(fill.blue() - accent.blue()) <
                                      24;
                const std::string kind = kindOf(&control) + (onAccent ? " on accent" : "");
                if (!looks.contains(kind)) order.push_back(kind);
                looks[kind].try_emplace(scheme, Look{kind, plain, focused});
            });
        }
    }
    for (const Kind& each : kinds) EXPECT_TRUE(looks.contains(each.name)) << each.name << " was not reached";

    // The sheet: a line per kind, light without and with the focus, then
    // dark; of a large control its top-left corner.
    const QSize most(300, 120);
    const int gap = 8;
    int height = gap;
    for (const std::string& kind : order)
        height += std::min(looks[kind].begin()->second.plain.height(), most.height()) + gap;
    QImage sheet(4 * (most.width() + gap) + gap, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    int top = gap;
    for (const std::string& kind : order) {
        int left = gap;
        int tallest = 0;
        for (const auto& [scheme, look] : looks[kind]) {
            for (const QImage& image : {look.plain, look.focused}) {
                const QImage shown = image.copy(QRect(QPoint(), most).intersected(image.rect()));
                painter.drawImage(left, top, shown);
                left += most.width() + gap;
                tallest = std::max(tallest, shown.height());
            }
        }
        top += tallest + gap;
    }
    painter.end();
    ASSERT_TRUE(test::saveRender(sheet, "keyboard-focus.png"));
}

// The page opened from a row by the keyboard takes the focus, and gives it
// back to that row when it is left, by Esc or by a click on "Back", however
// the page was reached and whatever was clicked in it: the focus went to the
// sidebar's first row as the page opened, and stayed there; it stayed on the
// sidebar after Settings and back; it was nowhere after the turn editor's
// "Cancel", clicked, went with the editor.
TEST_F(KeyboardFocus, LeavingThePageReturnsTheFocusToItsRow) {
    using Step = std::function<void(MainWindow&)>;
    const auto page = [](MainWindow& window) -> RecordingDetailView& {
        return *dynamic_cast<RecordingsPane&>(*window.pane()).page();
    };
    const auto click = [](MainWindow& window, const char* name) {
        auto* control = window.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        QTest::mouseClick(control, Qt::LeftButton);
    };
    const std::vector<std::pair<std::string, Step>> ways{
        {"from its row", [](MainWindow&) {}},
        {"then Settings and back by the sidebar",
         [&](MainWindow& window) {
             click(window, "settingsRow");
             ASSERT_EQ(model->pane.get(), MainPane::settings);
             click(window, "recordingsRow");
             ASSERT_TRUE(executor.runUntil([&] { return model->detail.get().has_value(); }));
             // The offscreen platform leaves no window active once the pane
             // that held the focus went; the person's window stays in front.
             window.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
             ASSERT_TRUE(test::runUntil([&] { return page(window).isVisible(); }));
         }},
    };
    const std::vector<std::pair<std::string, Step>> doings{
        {"nothing in it", [](MainWindow&) {}},
        {"Edit, then Cancel by the mouse",
         [&](MainWindow& window) {
             RecordingDetailView& shown = page(window);
             shown.editor().open(model->detail.get()->turns.front());
             QWidget* cancel = nullptr;
             ASSERT_TRUE(test::runUntil([&] {
                 cancel = shown.findChild<QWidget*>("cancel");
                 return cancel && cancel->isVisible();
             }));
             QTest::mouseClick(cancel, Qt::LeftButton);
             ASSERT_EQ(shown.editor().turn.get(), std::nullopt);
             QApplication::processEvents();
         }},
    };
    const std::vector<std::pair<std::string, Step>> leavings{
        {"Esc",
         [](MainWindow& window) {
             // Keys go to the window while no control has the focus.
             QWidget* focused = QApplication::focusWidget();
             QTest::keyClick(focused ? focused : &window, Qt::Key_Escape);
         }},
        {"Back", [&](MainWindow& window) { click(window, "back"); }},
    };
    for (const auto& [reached, reach] : ways) {
        for (const auto& [done, doing] : doings) {
            for (const auto& [left, leave] : leavings) {
                SCOPED_TRACE(reached + ", " + done + ", " + left);
                model->pane.set(MainPane::recordings);
                auto shown = window(ColorScheme::light);
                auto* pane = &dynamic_cast<RecordingsPane&>(*shown->pane());
                QTableView* table = &pane->table();
                const auto rows = [&] { return static_cast<const RecordingsTableModel*>(table->model()); };
                const auto current = [&] {
                    const QModelIndex at = table->currentIndex();
                    return at.isValid() ? rows()->row(at.row()).id : std::string("none");
                };
                ASSERT_EQ(rows()->rowCount(), 2);
                // The older, second row: the focus does not come back to the first by chance.
                ASSERT_EQ(rows()->row(1).id, "a1");
                table->setFocus(Qt::TabFocusReason);
                QTest::keyClick(table, Qt::Key_Down);
                QTest::keyClick(table, Qt::Key_Down);
                ASSERT_EQ(table->currentIndex().row(), 1);
                QTest::keyClick(table, Qt::Key_Return);
                ASSERT_NE(pane->page(), nullptr);
                ASSERT_EQ(page(*shown).id(), "a1");
                ASSERT_TRUE(executor.runUntil([&] { return model->detail.get().has_value(); }));
                QApplication::processEvents();
                // The focus went along into the page, not to the sidebar.
                QWidget* focused = QApplication::focusWidget();
                ASSERT_TRUE(focused == pane->page() || pane->page()->isAncestorOf(focused))
                    << (focused ? kindOf(focused) : "none");

                reach(*shown);
                if (testing::Test::HasFatalFailure()) return;
                // A new pane after another one.
                pane = &dynamic_cast<RecordingsPane&>(*shown->pane());
                table = &pane->table();
                ASSERT_NE(pane->page(), nullptr);
                doing(*shown);
                if (testing::Test::HasFatalFailure()) return;
                leave(*shown);
                ASSERT_EQ(pane->page(), nullptr);
                EXPECT_EQ(QApplication::focusWidget(), table)
                    << (QApplication::focusWidget() ? kindOf(QApplication::focusWidget()) : "none");
                EXPECT_EQ(current(), "a1");
                EXPECT_EQ(pane->selection(), std::set<std::string>{"a1"});
                if (left == "Esc" && done != "nothing in it") {
                    const std::string file = reached == "from its row" ? "left-page.png" : "left-page-after-settings.png";
                    EXPECT_TRUE(test::saveRender(shown->grab().toImage(), file));
                }
                // The arrows move in the list, and Space there stays in the pane.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
                EXPECT_EQ(current(), "a2");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
                EXPECT_EQ(model->pane.get(), MainPane::recordings);
            }
        }
    }
}

// After Move to Trash the keyboard goes on in the list: on the row it stood
// on when that row stayed, else on the row that took the removed one's place
// or on the last row. The focus went to the sidebar's Overview when the job
// began before the window was active again after the alert: the focused
// Delete turned disabled and handed the window's focus on, which the pane
// did not see, asking the application, whose focus was in no window then.
// And the keyboard on C with A removed moved to B.
TEST_F(KeyboardFocus, AfterMoveToTrashTheFocusStaysInTheList) {
    add("2025-03-16_1100", "a3");
    struct Case {
        std::string way;
        // The row selected, and the one the keyboard then moves to without
        // selecting it (Ctrl+arrows); the same for most.
        std::string selected;
        std::string stood;
        std::string next;
    };
    // Newest first: a3, a2, a1.
    const std::vector<Case> cases{
        {"the keyboard", "a2", "a2", "a1"},
        {"the keyboard, standing on another row", "a3", "a1", "a1"},
        {"the mouse", "a1", "a1", "a2"},
        {"the page's Delete", "a3", "a3", "a2"},
    };
    const std::map<std::string, std::string> leaves{
        {"a1", "2025-03-14_0930"}, {"a2", "2025-03-15_1000"}, {"a3", "2025-03-16_1100"}};
    // A key as a person types it: to the control with the focus.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    };
    const auto name = [](QWidget* widget) {
        if (!widget) return std::string("none");
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
        return kindOf(widget);
    };
    // The list after a removal by the keyboard, for a person to look at.
    std::map<ColorScheme, QImage> looks;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) for (const Case& c : cases) {
        SCOPED_TRACE(c.way + (scheme == ColorScheme::light ? ", light" : ", dark"));
        const bool keyboard = c.way.starts_with("the keyboard");
        model->pane.set(MainPane::recordings);
        auto shown = window(scheme);
        auto& pane = dynamic_cast<RecordingsPane&>(*shown->pane());
        QTableView& table = pane.table();
        const auto rows = [&] { return static_cast<const RecordingsTableModel*>(table.model()); };
        ASSERT_EQ(rows()->rowCount(), 3);
        const int at = *rows()->position(c.selected);
        QWidget* deleteButton = shown->findChild<QWidget*>("delete");
        ASSERT_NE(deleteButton, nullptr);
        if (keyboard) {
            // A row, then Tab Tab and Space on "Delete…". End first: Home on
            // the row already current would select nothing.
            table.setFocus(Qt::TabFocusReason);
            press(Qt::Key_End);
            press(Qt::Key_Home);
            for (int step = 0; step < at; ++step) press(Qt::Key_Down);
            for (int step = at; step < *rows()->position(c.stood); ++step) press(Qt::Key_Down, Qt::ControlModifier);
            ASSERT_EQ(pane.selection(), std::set<std::string>{c.selected});
            ASSERT_EQ(rows()->row(table.currentIndex().row()).id, c.stood);
            press(Qt::Key_Tab);
            press(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), deleteButton) << name(QApplication::focusWidget());
            press(Qt::Key_Space);
        } else {
            const QRect cell = table.visualRect(rows()->index(at, 0));
            QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
            ASSERT_EQ(pane.selection(), std::set<std::string>{c.selected});
            if (c.way == "the page's Delete") {
                QTest::keyClick(&table, Qt::Key_Return);
                ASSERT_NE(pane.page(), nullptr);
                ASSERT_TRUE(executor.runUntil([&] { return model->detail.get().has_value(); }));
                ASSERT_TRUE(test::runUntil([&] {
                    deleteButton = pane.page()->findChild<QWidget*>("delete");
                    return deleteButton && deleteButton->isVisible() && deleteButton->isEnabled();
                }));
            }
            QTest::mouseClick(deleteButton, Qt::LeftButton);
        }
        Alert<DeleteRequest>& alert = pane.page() ? pane.page()->deleting() : pane.deleting();
        ASSERT_TRUE(test::runUntil([&] { return alert.box() && alert.box()->isActiveWindow(); }));
        // The page's alert goes with the page.
        const QPointer<QMessageBox> box = alert.box();
        QAbstractButton* trash = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Move to Trash") trash = button;
        }
        ASSERT_NE(trash, nullptr);
        seams.coordinator->hold("deleteRecordings");
        if (keyboard) {
            // Shift+Tab from "Cancel", which the alert gives the keyboard, and Space.
            ASSERT_TRUE(test::runUntil([&] { return QApplication::focusWidget() != nullptr; }));
            press(Qt::Key_Tab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), trash) << name(QApplication::focusWidget());
            press(Qt::Key_Space);
        } else {
            QTest::mouseClick(trash, Qt::LeftButton);
        }
        // The job as the coordinator runs it: it is the running one, and the
        // recording goes from the archive. It begins before the window is
        // active again, as the window manager may give the window back its
        // activation after the alert only later.
        ASSERT_TRUE(executor.runUntil([&] { return seams.coordinator->waiting() == 1; }));
        ASSERT_TRUE(test::runUntil([&] { return !box || !box->isVisible(); }));
        ASSERT_NE(QApplication::activeWindow(), shown.get());
        model->running.set(JobKind::deleteRecordings);
        QApplication::processEvents();
        std::filesystem::remove_all(archive.folder(leaves.at(c.selected)));
        ASSERT_TRUE(seams.coordinator->release("deleteRecordings",
                                               JobReport::ending(JobKind::deleteRecordings, JobOrigin::user)));
        model->running.set(std::nullopt);
        ASSERT_TRUE(executor.runUntil([&] {
            return model->recordings.get().size() == 2 && !model->recordingsLoading.get() &&
                   !model->openRecordingID.get();
        }));
        // The window manager makes the person's window active again.
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), &table) << name(QApplication::focusWidget());
        const QModelIndex current = table.currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(rows()->row(current.row()).id, c.next);
        EXPECT_EQ(pane.selection(), std::set<std::string>{c.next});
        if (c.way == "the keyboard") looks[scheme] = shown->grab().toImage();
        // The arrows go on from there, typed as a person does.
        const bool first = current.row() == 0;
        press(first ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(table.currentIndex().row(), current.row() + (first ? 1 : -1));
        add(leaves.at(c.selected), c.selected);
        shown.reset();
        complete(model->loadRecordings(false));
    }
    EXPECT_TRUE(test::saveRender(test::sideBySide(looks[ColorScheme::light], looks[ColorScheme::dark]),
                                 "after-move-to-trash.png"));
}

}  // namespace
}  // namespace ruvel
