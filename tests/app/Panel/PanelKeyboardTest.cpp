// The panel from the keyboard, as the tray shows it: Tab goes through every
// control once in reading order, each stop shows that it has the focus in
// the light and the dark scheme, and Return or Space acts on it. Also a
// sheet of the panel at each stop, for a person to look at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Panel/MenuView.h"
#include "Support/ModelOverArchive.h"
#include "Support/Render.h"
#include "Support/RunUntil.h"
#include "Theme/Theme.h"

namespace ruvel {
namespace {

class PanelKeyboard : public test::ModelOverArchive {
protected:
    int quits = 0;

    void SetUp() override {
        make();
        model->openWindowAction = seams.windowOpener();
    }
    void TearDown() override { QApplication::setPalette(saved); }

    // The panel in `scheme` as the tray shows it: a popup holding the view,
    // which has the focus. The warnings come after it is made, as a refresh
    // brings them.
    std::unique_ptr<QWidget> panel(ColorScheme scheme = ColorScheme::light) {
        QApplication::setPalette(Theme::palette(scheme));
        auto made = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Popup);
        auto* layout = new QVBoxLayout(made.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* view = new MenuView(
            *model, [this] { ++quits; }, made.get());
        layout->addWidget(view);
        made->setFocusProxy(view);
        view->setFocus();
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        model->warnings.set({
            {WarningKind::notLoggedIn, "Not logged in to Plaud", WarningAction::logIn, true, std::nullopt},
            {WarningKind::transcriptionsFailed, "2 recordings could not be transcribed.", WarningAction::retry, true,
             std::nullopt},
        });
        // A widget added to a shown one shows at the next turn of the loop.
        EXPECT_TRUE(test::runUntil([&] {
            const QList<QWidget*> controls = made->findChildren<QWidget*>("warningControl");
            return controls.size() == 2 &&
                   std::all_of(controls.begin(), controls.end(), [](QWidget* control) { return control->isVisible(); });
        }));
        test::settleLayouts(*made);
        EXPECT_EQ(QApplication::focusWidget(), view);
        return made;
    }

    // Tab from the panel as it opens, round once: the widgets it stops at.
    static std::vector<QWidget*> tabRound(QWidget& panel, const std::function<void(QWidget&)>& atEach = {}) {
        std::vector<QWidget*> visited;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (int press = 0; press < 30; ++press) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->window() != &panel || (!visited.empty() && focused == visited.front())) break;
            visited.push_back(focused);
            if (atEach) atEach(*focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return visited;
    }

    const QPalette saved = QApplication::palette();
};

// Its name, or the title of an unnamed button.
std::string nameOf(const QWidget* widget) {
    if (!widget->objectName().isEmpty()) return widget->objectName().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text().toStdString();
    return widget->metaObject()->className();
}

std::vector<std::string> namesOf(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (const QWidget* widget : widgets) names.push_back(nameOf(widget));
    return names;
}

// The pixels within 3 px inside the edge of `image` that differ from
// `other` by more than a quarter of the full range in a channel.
int changedAlongTheEdge(const QImage& image, const QImage& other) {
    int changed = 0;
    const QRect inner = image.rect().adjusted(3, 3, -3, -3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inner.contains(x, y)) continue;
            const QColor a = image.pixelColor(x, y);
            const QColor b = other.pixelColor(x, y);
            if (std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}) > 64)
                ++changed;
        }
    }
    return changed;
}

// Renders in rows on grey, 10 px apart, each as large as the first.
QImage sheet(const std::vector<std::vector<QImage>>& rows) {
    const QSize each = rows.front().front().size();
    std::size_t columns = 0;
    for (const std::vector<QImage>& row : rows) columns = std::max(columns, row.size());
    const int gap = 10;
    QImage made(int(columns) * (each.width() + gap) + gap, int(rows.size()) * (each.height() + gap) + gap,
                QImage::Format_ARGB32_Premultiplied);
    made.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&made);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            painter.drawImage(gap + int(column) * (each.width() + gap), gap + int(row) * (each.height() + gap),
                              rows[row][column]);
        }
    }
    return made;
}

// The warnings' buttons were made last and came after "Quit Ruvel"; the
// rows took the focus without ringing it; the view itself was a stop.
TEST_F(PanelKeyboard, TabGoesThroughEveryControlOnceInReadingOrder) {
    auto shown = panel();
    const std::vector<std::string> reading{"Log in",     "Retry",    "recordButton", "videoMenuButton",
                                           "syncButton", "openMain", "openArchive",  "quit"};
    EXPECT_EQ(namesOf(tabRound(*shown)), reading);
    // Back from the panel as it opens: the last control.
    shown->hide();
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    shown->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), "quit");
}

TEST_F(PanelKeyboard, EveryStopShowsItHasTheFocusInBothSchemes) {
    std::vector<std::vector<QImage>> shots;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        auto shown = panel(scheme);
        shots.emplace_back();
        const std::vector<QWidget*> stops = tabRound(*shown, [&](QWidget& control) {
            const QRect area(control.mapTo(shown.get(), QPoint()), control.size());
            const QImage focused = shown->grab(area).toImage();
            shots.back().push_back(shown->grab().toImage());
            control.clearFocus();
            const QImage plain = shown->grab(area).toImage();
            control.setFocus(Qt::OtherFocusReason);
            EXPECT_GE(changedAlongTheEdge(focused, plain), area.width() + area.height()) << nameOf(&control);
        });
        EXPECT_EQ(stops.size(), 8u);
    }
    // Light above dark, a panel per stop; the panel is the same size in both.
    ASSERT_FALSE(shots.front().empty());
    ASSERT_TRUE(test::saveRender(sheet(shots), "panel-focus.png"));
}

// Each control, reached by Tab, acts on Return and on Space.
TEST_F(PanelKeyboard, ReturnAndSpaceActOnTheFocusedControl) {
    struct Case {
        const char* control;
        // What the fakes log for its action; none: the quit.
        const char* call;
    };
    const std::vector<Case> cases{
        {"syncButton", "sync"}, {"openMain", "openWindow"}, {"openArchive", "openFolder"},
        {"quit", nullptr},      {"Retry", "retryFailed"},
    };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        for (const Case& each : cases) {
            SCOPED_TRACE(std::string(each.control) + (key == Qt::Key_Return ? ", Return" : ", Space"));
            auto shown = panel();
            const auto acted = [&, before = each.call ? seams.log->count(each.call) : std::size_t(quits)] {
                return (each.call ? seams.log->count(each.call) : std::size_t(quits)) == before + 1;
            };
            QWidget* reached = nullptr;
            tabRound(*shown, [&](QWidget& control) {
                if (!reached && nameOf(&control) == each.control) reached = &control;
            });
            ASSERT_NE(reached, nullptr) << "Tab does not reach it";
            reached->setFocus(Qt::TabFocusReason);
            QTest::keyClick(reached, key);
            EXPECT_TRUE(executor.runUntil(acted));
            settle();
            EXPECT_TRUE(acted()) << "once";
        }
    }
}

// The focus on "Sync now" stays in its place while a job takes it: on what
// takes the button's place, and on the button when it comes back. It jumped
// to "Open Ruvel", so that two Tabs later a Return meant for "Open archive"
// quit the program.
TEST_F(PanelKeyboard, TheFocusStaysWhereTheSyncButtonGivesWay) {
    const auto running = [this](std::optional<JobKind> kind, bool stopping = false) {
        return [this, kind, stopping] {
            model->running.set(kind);
            model->progress.set(kind ? std::optional(JobProgress{*kind, std::nullopt, stopping}) : std::nullopt);
        };
    };
    const auto runningAlone = [this](std::optional<JobKind> kind) { return [this, kind] { model->running.set(kind); }; };
    const auto key = [](Qt::Key pressed) { return [pressed] { QTest::keyClick(QApplication::focusWidget(), pressed); }; };
    struct Step {
        std::function<void()> act;
        // The control that then has the focus; "view": the panel itself.
        std::string focused;
    };
    const std::vector<std::pair<std::string, std::vector<Step>>> cases{
        {"a sync, then Tab twice",
         {{running(JobKind::sync), "Cancel"},
          {key(Qt::Key_Tab), "openMain"},
          {key(Qt::Key_Tab), "openArchive"}}},
        {"a sync that ends", {{running(JobKind::sync), "Cancel"}, {running(std::nullopt), "syncButton"}}},
        {"a sync whose progress comes later",
         {{runningAlone(JobKind::sync), "view"},
          {running(JobKind::sync), "Cancel"},
          {running(std::nullopt), "syncButton"}}},
        {"a sync asked to stop",
         {{running(JobKind::sync), "Cancel"},
          {running(JobKind::sync, true), "view"},
          {key(Qt::Key_Tab), "openMain"},
          {running(std::nullopt), "openMain"}}},
        {"a login", {{runningAlone(JobKind::login), "cancelLogin"}, {runningAlone(std::nullopt), "syncButton"}}},
        {"a sync left by Tab before it ends",
         {{running(JobKind::sync), "Cancel"}, {key(Qt::Key_Tab), "openMain"}, {running(std::nullopt), "openMain"}}},
    };
    // A row of the panel after each step per case, for a person to look at.
    std::vector<std::vector<QImage>> shots;
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        shots.emplace_back();
        auto shown = panel();
        QWidget& view = *shown->findChild<MenuView*>();
        const auto focused = [&] {
            QWidget* now = QApplication::focusWidget();
            return now == &view ? std::string("view") : now ? nameOf(now) : std::string("none");
        };
        QWidget* sync = nullptr;
        tabRound(*shown, [&](QWidget& control) {
            if (!sync && nameOf(&control) == "syncButton") sync = &control;
        });
        ASSERT_NE(sync, nullptr);
        sync->setFocus(Qt::TabFocusReason);
        const std::size_t before = seams.log->count("sync");
        QTest::keyClick(sync, Qt::Key_Space);
        // The fakes' sync runs to its end at once; the steps play what a longer one shows.
        ASSERT_TRUE(executor.runUntil([&] { return seams.log->count("sync") == before + 1 && !model->running.get(); }));
        settle();
        ASSERT_EQ(focused(), "syncButton");
        for (std::size_t at = 0; at < steps.size(); ++at) {
            steps[at].act();
            settle();
            EXPECT_EQ(focused(), steps[at].focused) << "after step " << at + 1;
            shots.back().push_back(shown->grab().toImage());
        }
        model->running.set(std::nullopt);
        model->progress.set(std::nullopt);
    }
    ASSERT_TRUE(test::saveRender(sheet(shots), "panel-sync-focus.png"));
}

}  // namespace
}  // namespace ruvel
